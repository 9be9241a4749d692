#pragma once
// A command request from the page and its one-time reply.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.h"

namespace host {

class App;

struct RawBytes {
  std::vector<std::uint8_t> data;
};

struct JsonReply {
  std::string text;  // a JSON text
};
struct BytesReply {
  std::vector<std::uint8_t> data;
};
struct ErrorReply {
  std::string message;  // reaches the page as the call's error
};
using Reply = std::variant<JsonReply, BytesReply, ErrorReply>;

// Answers one request. Resolving twice is a programming error and is ignored after the first.
class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(std::function<void(Reply)> send) : send_(std::move(send)) {}
  Resolver(Resolver&&) = default;
  Resolver& operator=(Resolver&&) = default;

  void resolve(Reply reply) {
    if (!send_) return;
    auto send = std::move(send_);
    send_ = nullptr;
    send(std::move(reply));
  }
  bool answered() const { return !send_; }

 private:
  std::function<void(Reply)> send_;
};

// Where a request comes from, as the web view that received it knows.
struct InvokeOrigin {
  std::string window_label;
  bool local = false;  // the page was served from the program's own origin
};

struct InvokeRequest {
  std::string command;
  std::variant<json::Value, RawBytes> body;
  App* app = nullptr;
  Resolver resolver;
};

// One call as the web view hands it on, with the origin of the page that made it. The web view's
// resolver only sends the reply; the router answers each request exactly once.
using PageCallSink = std::function<void(InvokeRequest request, InvokeOrigin origin)>;

}  // namespace host
