#pragma once
// Synthesized keyboard input for the paste keystroke.

#include <expected>
#include <memory>
#include <string>

namespace platform {

enum class Key { Control, LetterV };
enum class Direction { Press, Release, Click };

// One simulator per paste. Each `send` is one injection (a click is its press and release
// together). Destroying it releases every key it still holds pressed.
class KeyboardSimulator {
 public:
  virtual ~KeyboardSimulator() = default;
  virtual std::expected<void, std::string> send(Key key, Direction direction) = 0;
};

}  // namespace platform
