#include "host/invoke_router.h"

#include <optional>

#include "host/arguments.h"

namespace host {
namespace {

// Shared by every handle of one request: answers once, and with `fallback` when the last handle
// goes away unanswered, so no request is ever left without a reply.
class ReplyChannel {
 public:
  ReplyChannel(Resolver resolver, std::string fallback)
      : resolver_(std::move(resolver)), fallback_(std::move(fallback)) {}
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel() { answer(ErrorReply{fallback_}); }
  void answer(Reply reply) { resolver_.resolve(std::move(reply)); }

 private:
  Resolver resolver_;
  std::string fallback_;
};

Reply null_reply() { return JsonReply{"null"}; }

Reply run_host_operation(const InvokeRequest& request, const PermissionSet& permissions,
                         HostOperations& host) {
  const std::string& name = request.command;
  const Arguments args(name, request.body);
  if (name == "host:event.listen") {
    auto event = args.text("event");
    if (!event) return ErrorReply{event.error()};
    auto handler = args.i64("handler");
    if (!handler) return ErrorReply{handler.error()};
    return JsonReply{std::to_string(host.listeners().listen(std::move(*event), *handler))};
  }
  if (name == "host:event.unlisten") {
    auto event = args.text("event");
    if (!event) return ErrorReply{event.error()};
    auto id = args.i64("id");
    if (!id) return ErrorReply{id.error()};
    if (*id > 0) host.listeners().unlisten(*event, static_cast<std::uint64_t>(*id));
    return null_reply();
  }
  if (name == "host:opener.open_url") {
    auto url = args.text("url");
    if (!url) return ErrorReply{url.error()};
    if (auto allowed = check_url_scope(permissions, *url); !allowed)
      return ErrorReply{allowed.error()};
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

void route_invoke(InvokeRequest request, const InvokeOrigin& origin,
                  const PermissionSet& permissions, CommandHandler commands, HostOperations& host) {
  const std::string name = request.command;
  // Every road below answers through the one channel, which answers "not found" when the last
  // handle to it goes away unanswered.
  auto channel = std::make_shared<ReplyChannel>(std::move(request.resolver), not_found_text(name));
  request.resolver = Resolver([channel](Reply reply) { channel->answer(std::move(reply)); });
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
  // The handler takes the request (and its resolver) whole; the channel answers when it gives the
  // name back as unknown.
  const bool known = commands && commands(std::move(request));
  if (!known) channel->answer(ErrorReply{not_found_text(name)});
}

}  // namespace host
