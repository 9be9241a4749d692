#pragma once
// Synthesized keyboard input for the paste keystroke.

#include <expected>
#include <memory>
#include <string>

namespace platform {

// The two parts of the paste keystroke of the program that has the focus: the modifier that is
// held while the key is clicked. What they are is the backend's choice for that program (Control
// and V in most programs, Shift and Insert in a terminal emulator).
enum class PasteKey { Modifier, Key };
enum class Direction { Press, Release, Click };

// One simulator per paste. Each `send` is one injection (a click is its press and release
// together). Destroying it releases every key it still holds pressed.
class KeyboardSimulator {
 public:
  virtual ~KeyboardSimulator() = default;
  virtual std::expected<void, std::string> send(PasteKey key, Direction direction) = 0;
};

}  // namespace platform
