#pragma once
// Window "main" as every host makes it: the window the program places, shows and hides, and the
// host operations that its page calls. What all hosts' windows do alike is kept here: the label,
// the handlers, the events told to the program and the opening of a URL.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "host/invoke_router.h"
#include "host/window_steps.h"
#include "platform/window.h"

namespace host {

class HostWindow : public platform::Window, public HostOperations {
 public:
  // platform::Window
  std::string_view label() const final { return label_; }

  // HostOperations
  std::expected<void, std::string> open_url(std::string_view url) final {
    return handlers_.open_url(url);
  }

 protected:
  HostWindow(std::string label, WindowHandlers handlers)
      : label_(std::move(label)), handlers_(std::move(handlers)) {}

  // Tells the program of one of this window's events, when it listens.
  void tell(const platform::WindowEvent& event) {
    if (handlers_.on_event) handlers_.on_event(*this, event);
  }

 private:
  std::string label_;
  WindowHandlers handlers_;
};

}  // namespace host
