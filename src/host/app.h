#pragma once
// The application handle that every handler, command and the watcher receive.

#include <string>
#include <string_view>
#include <typeinfo>

#include "host/backend.h"
#include "host/state_registry.h"
#include "host/type_name.h"
#include "os/fatal.h"

namespace host {

class App {
 public:
  explicit App(Backend& backend) : backend_(backend) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Window "main", or nullptr when it does not exist.
  platform::Window* main_window() { return backend_.find_window("main"); }

  // Emits to every page from any thread; failures are the backend's and are ignored.
  void emit(std::string_view event, std::string_view payload_json = "null") {
    backend_.emit(event, std::string(payload_json));
  }

  void request_exit(int code) { backend_.request_exit(code); }

  StateRegistry& states() { return states_; }

  // The registered state of type T; the program ends at once when none is registered.
  template <class T>
  T& state() {
    if (T* value = states_.try_get<T>()) return *value;
    os::end_at_once("state of type " + readable_type_name(typeid(T)) +
                    " was requested before it was registered");
  }

  Backend& backend() { return backend_; }

 private:
  Backend& backend_;
  StateRegistry states_;
};

}  // namespace host
