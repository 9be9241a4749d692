/*
 * Declares the abstract tray interface that the platform code implements. A Tray makes plain
 * items, check items and separators as shared pointers, and create_menu gathers them into a Menu.
 * build_icon then shows an icon from a TrayIconDesc that carries that menu and the two callbacks.
 * CheckMenuItem adds only set_checked to the plain item, and every call that can fail gives back
 * an error string.
 */
#pragma once
// The notification-area icon and its menu.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace platform {

class MenuItem {
 public:
  virtual ~MenuItem() = default;
};

class CheckMenuItem : public MenuItem {
 public:
  virtual std::expected<void, std::string> set_checked(bool checked) = 0;
};

class Menu {
 public:
  virtual ~Menu() = default;
};

// A default-built event reads as a left-button Click in the Up state.
struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

struct TrayIconDesc {
  std::string id;
  std::string tooltip;
  std::optional<image::RgbaImage> icon;
  // Held by shared pointer, so the description and the Tray can both keep alive the menu that
  // create_menu returned.
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
  // Called on the main thread with the chosen item's id, and for each mouse event on the icon.
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void(const TrayEvent& event)> on_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::expected<std::shared_ptr<MenuItem>, std::string> create_item(std::string id,
                                                                            std::string text,
                                                                            bool enabled) = 0;
  virtual std::expected<std::shared_ptr<CheckMenuItem>, std::string> create_check_item(
      std::string id, std::string text, bool enabled, bool checked) = 0;
  virtual std::expected<std::shared_ptr<MenuItem>, std::string> create_separator() = 0;
  virtual std::expected<std::shared_ptr<Menu>, std::string> create_menu(
      std::vector<std::shared_ptr<MenuItem>> items) = 0;
  // Shows the icon until the program exits.
  virtual std::expected<void, std::string> build_icon(TrayIconDesc desc) = 0;
};

}  // namespace platform
