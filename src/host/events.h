#pragma once
// The page's event listeners as the host keeps them, and the script that hands an event to them.
// Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Listener {
  std::uint64_t id = 0;
  std::string event;
  std::int64_t handler = 0;  // the page runtime's callback number
};

class EventListeners {
 public:
  // The new listener's id; ids are never reused within a run.
  std::uint64_t listen(std::string event, std::int64_t handler);
  // False when there was no such listener.
  bool unlisten(std::string_view event, std::uint64_t id);
  std::vector<Listener> for_event(std::string_view event) const;
  // The page went away (reload or navigation): its handlers with it.
  void clear() { listeners_.clear(); }

 private:
  std::uint64_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

// A JavaScript string literal of `text`.
std::string js_string(std::string_view text);

// Script that calls each listener's page handler with {event, id, payload}; `payload_json` is a
// JSON text written by the program. Empty when there is no listener.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            std::span<const Listener> listeners);

}  // namespace host
