#pragma once
#include <expected>
#include <string>

namespace platform {

struct Shortcut {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  char key = 0;  // an upper-case letter
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

// The global-shortcut facility. Presses reach the common handler registered at start-up.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Registers without auto-repeat: holding the keys gives one press.
  virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) = 0;
};

}  // namespace platform
