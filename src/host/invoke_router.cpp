#include "host/invoke_router.h"

#include <charconv>
#include <optional>

namespace host {
namespace {

class ReplyChannel {
 public:
  ReplyChannel(std::function<void(Reply)> send, std::string fallback)
      : send_(std::move(send)), fallback_(std::move(fallback)) {}
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel() {
    if (send_) send_(ErrorReply{fallback_});
  }
  void answer(Reply reply) {
    if (!send_) return;
    auto send = std::move(send_);
    send_ = nullptr;
    send(std::move(reply));
  }
  bool answered() const { return !send_; }

 private:
  std::function<void(Reply)> send_;
  std::string fallback_;
};

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

// The last member named `key`, as command arguments are seen.
const json::Value* member(const json::Value& body, std::string_view key) {
  const json::Object* object = body.as_object();
  if (!object) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& [name, value] : *object)
    if (name == key) found = &value;
  return found;
}

class Arguments {
 public:
  Arguments(std::string_view command, const std::variant<json::Value, RawBytes>& body)
      : command_(command), body_(body) {}

  std::expected<std::string, std::string> text(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (const std::string* s = (*value)->as_string()) return *s;
    return std::unexpected(invalid_args(command_, key, "invalid type: expected a string"));
  }

  std::expected<std::int64_t, std::string> integer(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    const json::Number* number = (*value)->as_number();
    std::int64_t out = 0;
    if (number && number->is_integer) {
      const auto& t = number->text;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
      if (ec == std::errc() && end == t.data() + t.size()) return out;
    }
    return std::unexpected(invalid_args(command_, key, "invalid type: expected an integer"));
  }

 private:
  std::expected<const json::Value*, std::string> find(std::string_view key) const {
    const json::Value* json = std::get_if<json::Value>(&body_);
    if (!json)
      return std::unexpected(invalid_args(command_, key,
                                          "command " + std::string(command_) + " expected a value for key " +
                                              std::string(key) + " but the IPC call used a bytes payload"));
    const json::Value* value = member(*json, key);
    if (!value)
      return std::unexpected(invalid_args(
          command_, key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    return value;
  }

  std::string_view command_;
  const std::variant<json::Value, RawBytes>& body_;
};

Reply null_reply() { return JsonReply{"null"}; }

Reply run_host_operation(const InvokeRequest& request, const PermissionSet& permissions, HostOperations& host) {
  const std::string& name = request.command;
  const Arguments args(name, request.body);
  if (name == "host:event.listen") {
    auto event = args.text("event");
    if (!event) return ErrorReply{event.error()};
    auto handler = args.integer("handler");
    if (!handler) return ErrorReply{handler.error()};
    return JsonReply{std::to_string(host.listeners().listen(std::move(*event), *handler))};
  }
  if (name == "host:event.unlisten") {
    auto event = args.text("event");
    if (!event) return ErrorReply{event.error()};
    auto id = args.integer("id");
    if (!id) return ErrorReply{id.error()};
    if (*id > 0) host.listeners().unlisten(*event, static_cast<std::uint64_t>(*id));
    return null_reply();
  }
  if (name == "host:opener.open_url") {
    auto url = args.text("url");
    if (!url) return ErrorReply{url.error()};
    if (auto allowed = check_url_scope(permissions, *url); !allowed) return ErrorReply{allowed.error()};
    if (auto opened = host.open_url(*url); !opened) return ErrorReply{opened.error()};
    return null_reply();
  }
  if (name == "host:window.start_dragging") {
    host.start_dragging();
    return null_reply();
  }
  if (name == "host:window.toggle_maximize") {
    host.toggle_maximize();
    return null_reply();
  }
  return ErrorReply{not_found_text(name)};
}

}  // namespace

Resolver make_reply_once(std::function<void(Reply)> send, std::string fallback) {
  auto channel = std::make_shared<ReplyChannel>(std::move(send), std::move(fallback));
  return Resolver([channel](Reply reply) { channel->answer(std::move(reply)); });
}

void route_invoke(InvokeRequest request, const InvokeOrigin& origin, const PermissionSet& permissions,
                  CommandHandler commands, HostOperations& host) {
  const std::string name = request.command;
  if (is_host_operation(name)) {
    if (auto allowed = check_host_operation(permissions, origin, name); !allowed) {
      request.resolver.resolve(ErrorReply{allowed.error()});
      return;
    }
    Reply reply = run_host_operation(request, permissions, host);
    request.resolver.resolve(std::move(reply));
    return;
  }
  // The program's commands are the page's own: a page from anywhere else gets none of them.
  if (!origin.local) {
    request.resolver.resolve(ErrorReply{not_allowed_text(name)});
    return;
  }
  // The handler takes the request (and its resolver) whole; answer through a second handle to
  // the same channel when it gives the name back as unknown.
  auto channel = std::make_shared<ReplyChannel>(
      [resolver = std::make_shared<Resolver>(std::move(request.resolver))](Reply reply) mutable {
        resolver->resolve(std::move(reply));
      },
      not_found_text(name));
  request.resolver = Resolver([channel](Reply reply) { channel->answer(std::move(reply)); });
  const bool known = commands && commands(std::move(request));
  if (!known) channel->answer(ErrorReply{not_found_text(name)});
}

}  // namespace host
