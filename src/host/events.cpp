/*
 * Keeps the page's listeners in the order they were added and builds the script that hands one
 * event to them. listen gives each listener a rising id, unlisten removes one only when both the
 * id and the event name match, and delivery_script turns what for_event returns into one call of
 * the page runtime's deliver function.
 */
#include "host/events.h"

#include <algorithm>

#include "json/json.h"

namespace host {

std::uint64_t EventListeners::listen(std::string event, std::int64_t handler) {
  // The counter starts at 1, so id 0 is never handed out.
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
  // A JSON string is a JavaScript string literal as well.
  return json::quote(text);
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            std::span<const Listener> listeners) {
  if (listeners.empty()) return {};
  // Listeners (id 3, handler 7) and (id 4, handler 9) give the pairs "[3,7],[4,9]".
  std::string ids;
  for (const auto& l : listeners) {
    if (!ids.empty()) ids += ',';
    ids += '[' + std::to_string(l.id) + ',' + std::to_string(l.handler) + ']';
  }
  return "window.__VELLORIN_HOST__.__deliver(" + js_string(event) + ",(" +
         std::string(payload_json) + "),[" + ids + "]);";
}

}  // namespace host
