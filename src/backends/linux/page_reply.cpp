/*
 * Turns a host reply into one JavaScript string value in the page's context and returns it to the
 * waiting script message. JSON text moves into bytes that own it. Bytes and errors are built as
 * prefixed strings. A value that cannot be built becomes a fixed error string.
 */
#include "backends/linux/page_reply.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "backends/linux/gobject.h"

namespace linux_backend {
namespace {

// Free function for the GBytes: it deletes the heap string whose buffer the bytes point at once
// JavaScriptCore lets go of them.
void delete_text(gpointer text) { delete static_cast<std::string*>(text); }

std::string base64(const std::vector<std::uint8_t>& data) {
  GCharPtr encoded(g_base64_encode(data.data(), data.size()));
  // A null result from the encoder yields an empty string.
  return encoded ? std::string(encoded.get()) : std::string();
}

GObjectPtr<JSCValue> value_of(JSCContext* context, host::Reply reply) {
  if (auto* json = std::get_if<host::JsonReply>(&reply)) {
    // The text moves to the heap so its buffer outlives this call; data and size are taken before
    // release hands ownership to the GBytes free function.
    auto owned = std::make_unique<std::string>(std::move(json->text));
    const void* data = owned->data();
    const std::size_t size = owned->size();
    GBytesPtr bytes(g_bytes_new_with_free_func(data, size, &delete_text, owned.release()));
    return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
  }
  // For example, bytes {1, 2, 3} become "bAQID".
  const std::string text = std::holds_alternative<host::BytesReply>(reply)
                               ? "b" + base64(std::get<host::BytesReply>(reply).data)
                               : "e" + std::get<host::ErrorReply>(reply).message;
  return GObjectPtr<JSCValue>(jsc_value_new_string(context, text.c_str()));
}

}  // namespace

void send_page_reply(WebKitScriptMessageReply* message_reply, JSCContext* message_context,
                     host::Reply reply) {
  GObjectPtr<JSCValue> value = value_of(message_context, std::move(reply));
  if (!value)
    value.reset(jsc_value_new_string(message_context, "eThe host could not build the reply"));
  webkit_script_message_reply_return_value(message_reply, value.get());
}

}  // namespace linux_backend
