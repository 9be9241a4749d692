#include "backends/linux/page_reply.h"

#include <malloc.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "backends/linux/gobject.h"

namespace linux_backend {
namespace {

// From this size on a reply gets a context of its own. A value left in the shared context lives
// until that context happens to collect its garbage, which an idle program never does, and
// replies of big clips are hundreds of megabytes.
constexpr std::size_t kOwnContextBytes = 1 << 20;

void delete_text(gpointer text) { delete static_cast<std::string*>(text); }

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

std::string base64(const std::vector<std::uint8_t>& data) {
  GCharPtr encoded(g_base64_encode(data.data(), data.size()));
  return encoded ? std::string(encoded.get()) : std::string();
}

std::size_t size_of(const host::Reply& reply) {
  if (auto* json = std::get_if<host::JsonReply>(&reply)) return json->text.size();
  if (auto* bytes = std::get_if<host::BytesReply>(&reply)) return bytes->data.size();
  return std::get<host::ErrorReply>(reply).message.size();
}

GObjectPtr<JSCValue> value_of(JSCContext* context, host::Reply reply) {
  if (auto* json = std::get_if<host::JsonReply>(&reply)) {
    auto owned = std::make_unique<std::string>(std::move(json->text));
    const void* data = owned->data();
    const std::size_t size = owned->size();
    std::unique_ptr<GBytes, GBytesUnref> bytes(g_bytes_new_with_free_func(data, size, &delete_text, owned.release()));
    return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
  }
  const std::string text = std::holds_alternative<host::BytesReply>(reply)
                               ? "b" + base64(std::get<host::BytesReply>(reply).data)
                               : "e" + std::get<host::ErrorReply>(reply).message;
  return GObjectPtr<JSCValue>(jsc_value_new_string(context, text.c_str()));
}

}  // namespace

void send_page_reply(WebKitScriptMessageReply* message_reply, JSCContext* message_context, host::Reply reply) {
  const bool big = size_of(reply) >= kOwnContextBytes;
  GObjectPtr<JSCContext> context = big ? GObjectPtr<JSCContext>(jsc_context_new()) : add_ref(message_context);
  GObjectPtr<JSCValue> value = value_of(context.get(), std::move(reply));
  if (!value) value.reset(jsc_value_new_string(context.get(), "The host could not build the reply"));
  webkit_script_message_reply_return_value(message_reply, value.get());
  // The page has its copy now; ours goes with the context.
  value.reset();
  context.reset();
  if (big) malloc_trim(0);
}

}  // namespace linux_backend
