#include "host/events.h"

#include <algorithm>
#include <cstdio>

namespace host {

std::uint64_t EventListeners::listen(std::string event, std::int64_t handler) {
  const std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(event), handler});
  return id;
}

bool EventListeners::unlisten(std::string_view event, std::uint64_t id) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const Listener& l) { return l.id == id && l.event == event; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

std::vector<Listener> EventListeners::for_event(std::string_view event) const {
  std::vector<Listener> out;
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            std::span<const Listener> listeners) {
  if (listeners.empty()) return {};
  std::string ids;
  for (const auto& l : listeners) {
    if (!ids.empty()) ids += ',';
    ids += '[' + std::to_string(l.id) + ',' + std::to_string(l.handler) + ']';
  }
  return "window.__VELLORIN_HOST__.__deliver(" + js_string(event) + ",(" + std::string(payload_json) + "),[" + ids +
         "]);";
}

}  // namespace host
