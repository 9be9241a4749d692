// The notification-area icon (Shell_NotifyIconW) and its pop-up menu, on a hidden top-level
// window: only those receive "TaskbarCreated", after which the icon is added again.

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "backends/win32/facilities.h"
#include "backends/win32/message_window.h"
#include "os/win32/handles.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

// Message the shell sends to the hidden window for mouse activity on the icon; the handler reads
// which mouse message it was from the low word of lParam.
constexpr UINT kTrayCallback = WM_APP + 1;
// The shell knows the icon by this id together with the window handle, so add, modify and delete
// must all pass the same pair, which notify_data fills in.
constexpr UINT kIconId = 1;
// Commands start at 1 because TrackPopupMenuEx with TPM_RETURNCMD returns 0 when nothing was
// chosen; the item at index i gets command kFirstCommand + i, so the third item has command 3.
constexpr UINT kFirstCommand = 1;

// What the menu needs of an item, whichever interface the core holds it by.
class ItemData {
 public:
  // Separator ignores text, enabled and checked; only Check shows the checked state.
  enum class Kind { Plain, Check, Separator };
  // The text is widened once here, so a menu built again later reuses it.
  ItemData(Kind kind, std::string id, std::string text, bool enabled, bool checked)
      : kind_(kind),
        id_(std::move(id)),
        text_(os::win32::wide(text)),
        enabled_(enabled),
        checked_(checked) {}

  const std::string& id() const { return id_; }

  // Puts the item into `menu` with command `command`.
  bool append_to(HMENU menu, UINT command) {
    // Kept so that a later check() can change the item in the live menu by its command.
    menu_ = menu;
    command_ = command;
    // A separator takes no command, but create_menu still spends a number on it, so the numbers
    // stay aligned with the item indices.
    if (kind_ == Kind::Separator) return AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != 0;
    UINT flags = MF_STRING | (enabled_ ? MF_ENABLED : MF_GRAYED);
    if (kind_ == Kind::Check && checked_) flags |= MF_CHECKED;
    return AppendMenuW(menu, flags, command, text_.c_str()) != 0;
  }

  // The state is stored first, so an item not yet in a menu shows it when append_to runs;
  // CheckMenuItem returns -1 when the command is not in the menu.
  std::expected<void, std::string> check(bool checked) {
    checked_ = checked;
    if (menu_ == nullptr) return {};
    if (CheckMenuItem(menu_, command_, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) ==
        static_cast<DWORD>(-1))
      return std::unexpected(std::string("the menu item is not in its menu"));
    return {};
  }

 private:
  Kind kind_;
  std::string id_;
  std::wstring text_;
  bool enabled_;
  bool checked_;
  // Both stay null and 0 until append_to puts the item into a menu.
  HMENU menu_ = nullptr;
  UINT command_ = 0;
};

// Used for plain items and for separators alike.
class PlainItem final : public platform::MenuItem {
 public:
  explicit PlainItem(ItemData data) : data(std::move(data)) {}
  ItemData data;
};

class CheckItem final : public platform::CheckMenuItem {
 public:
  explicit CheckItem(ItemData data) : data(std::move(data)) {}
  std::expected<void, std::string> set_checked(bool checked) override {
    return data.check(checked);
  }
  ItemData data;
};

// Finds the ItemData behind the core's interface; it returns null for an item made by another kind
// of tray, which create_menu then refuses.
ItemData* data_of(platform::MenuItem& item) {
  if (auto* plain = dynamic_cast<PlainItem*>(&item)) return &plain->data;
  if (auto* check = dynamic_cast<CheckItem*>(&item)) return &check->data;
  return nullptr;
}

// Owns the pop-up menu and keeps its items alive; items_[i] has command kFirstCommand + i.
class Win32Menu final : public platform::Menu {
 public:
  Win32Menu(os::win32::UniqueMenu menu, std::vector<std::shared_ptr<platform::MenuItem>> items)
      : menu_(std::move(menu)), items_(std::move(items)) {}
  HMENU handle() const { return menu_.get(); }
  // The id of the item with that command; empty for none.
  std::string id_of(UINT command) const {
    // The lower bound is checked first so the unsigned subtraction cannot wrap; with three items,
    // command 4 gives index 3, which is out of range, so the result is empty.
    if (command < kFirstCommand || command - kFirstCommand >= items_.size()) return {};
    // Not null here: create_menu accepted only items that have an ItemData.
    return data_of(*items_[command - kFirstCommand])->id();
  }

 private:
  os::win32::UniqueMenu menu_;
  std::vector<std::shared_ptr<platform::MenuItem>> items_;  // each with its ItemData
};

// An icon of the RGBA pixels: a 32-bit colour bitmap with its alpha and an empty mask.
os::win32::UniqueIcon icon_from_rgba(const image::RgbaImage& image) {
  // Refuses an empty size, or pixels shorter than width × height × 4 bytes; a 16 × 16 icon needs
  // 1024 bytes.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < std::size_t{image.width} * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  // A negative height makes the bitmap top-down, so the first row of rgba is the top row of the
  // icon.
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // The masks lay out each 32-bit pixel as A, R, G, B from the high byte down, which is B, G, R, A
  // in memory order.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  // The screen DC is needed only by CreateDIBSection and is released right after it.
  HDC screen = GetDC(nullptr);
  os::win32::UniqueBitmap color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                                 DIB_RGB_COLORS, &bits, nullptr, 0));
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (!color || bits == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // Swaps red and blue for each pixel, so the input order R, G, B, A becomes B, G, R, A as the
  // bitmap expects.
  for (std::size_t i = 0; i + 3 < std::size_t{image.width} * image.height * 4; i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  // A monochrome mask with no bits given; what shows is decided by the colour bitmap's alpha.
  os::win32::UniqueBitmap mask(
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  // The icon keeps its own copies of both bitmaps, so color and mask can be freed on return.
  return os::win32::UniqueIcon(CreateIconIndirect(&info));
}

// Double clicks come out as Up. Any other message, such as a mouse move, becomes Move with Left
// and Up filled in.
platform::TrayEvent event_of(UINT mouse_message) {
  using platform::TrayEvent;
  switch (mouse_message) {
    case WM_LBUTTONDOWN:
      return {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::ButtonState::Down};
    case WM_LBUTTONUP:
      return {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::ButtonState::Up};
    case WM_RBUTTONDOWN:
      return {TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::ButtonState::Down};
    case WM_RBUTTONUP:
      return {TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::ButtonState::Up};
    case WM_MBUTTONDOWN:
      return {TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::ButtonState::Down};
    case WM_MBUTTONUP:
      return {TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::ButtonState::Up};
    case WM_LBUTTONDBLCLK:
      return {TrayEvent::Kind::DoubleClick, TrayEvent::Button::Left, TrayEvent::ButtonState::Up};
    case WM_RBUTTONDBLCLK:
      return {TrayEvent::Kind::DoubleClick, TrayEvent::Button::Right, TrayEvent::ButtonState::Up};
    case WM_MBUTTONDBLCLK:
      return {TrayEvent::Kind::DoubleClick, TrayEvent::Button::Middle, TrayEvent::ButtonState::Up};
    default:
      return {TrayEvent::Kind::Move, TrayEvent::Button::Left, TrayEvent::ButtonState::Up};
  }
}

// build_icon makes the hidden window and adds the icon. The window's handler sends mouse callbacks
// to mouse() and "TaskbarCreated" to add(). remove, also run by the destructor, deletes the icon
// and then the window.
class Win32Tray final : public NotificationTray {
 public:
  // The registered id is the same in every process for that name, and 0 if registration failed, a
  // case the handler checks.
  Win32Tray() : taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}
  ~Win32Tray() override { remove(); }

  std::expected<std::shared_ptr<platform::MenuItem>, std::string> create_item(
      std::string id, std::string text, bool enabled) override {
    return std::make_shared<PlainItem>(
        ItemData(ItemData::Kind::Plain, std::move(id), std::move(text), enabled, false));
  }
  std::expected<std::shared_ptr<platform::CheckMenuItem>, std::string> create_check_item(
      std::string id, std::string text, bool enabled, bool checked) override {
    return std::make_shared<CheckItem>(
        ItemData(ItemData::Kind::Check, std::move(id), std::move(text), enabled, checked));
  }
  std::expected<std::shared_ptr<platform::MenuItem>, std::string> create_separator() override {
    // A separator has an empty id; show_menu passes no empty id to on_menu.
    return std::make_shared<PlainItem>(ItemData(ItemData::Kind::Separator, "", "", true, false));
  }

  std::expected<std::shared_ptr<platform::Menu>, std::string> create_menu(
      std::vector<std::shared_ptr<platform::MenuItem>> items) override {
    os::win32::UniqueMenu menu(CreatePopupMenu());
    if (!menu) return std::unexpected("cannot create the menu: " + os::win32::last_error_text());
    // Numbers the commands in item order, which is the numbering id_of relies on.
    UINT command = kFirstCommand;
    for (const auto& item : items) {
      // A null item, or one from another kind of tray, fails the whole menu.
      ItemData* data = item ? data_of(*item) : nullptr;
      if (data == nullptr)
        return std::unexpected(std::string("a menu item of another kind of tray"));
      if (!data->append_to(menu.get(), command++))
        return std::unexpected("cannot add a menu item: " + os::win32::last_error_text());
    }
    return std::make_shared<Win32Menu>(std::move(menu), std::move(items));
  }

  std::expected<void, std::string> build_icon(platform::TrayIconDesc desc) override {
    // Kept whole, because add() reads the tooltip again when the icon is added anew.
    desc_ = std::move(desc);
    // Null when the description has no menu or a menu of another kind; no menu is shown then.
    menu_ = std::dynamic_pointer_cast<Win32Menu>(desc_.menu);
    // icon_ stays empty for a bad image; add() then leaves out NIF_ICON.
    if (desc_.icon) icon_ = icon_from_rgba(*desc_.icon);
    auto window = MessageWindow::create(
        {.class_name = L"com.vellorin.app-tray", .style = WS_POPUP},
        [this](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
          if (message == kTrayCallback) {
            mouse(static_cast<UINT>(LOWORD(lparam)));
            return 0;
          }
          // Explorer started again: its notification area is empty.
          if (message == taskbar_created_ && taskbar_created_ != 0) {
            add();
            return 0;
          }
          return std::nullopt;
        });
    if (!window) return std::unexpected(window.error());
    // Stored before add(), because notify_data takes its handle from window_.
    window_ = std::move(*window);
    // On failure added_ stays false, so a later remove() does nothing.
    if (!add()) {
      window_.reset();
      return std::unexpected("cannot add the notification-area icon: " +
                             os::win32::last_error_text());
    }
    return {};
  }

  void remove() override {
    // Returns early after a failed build or a second call.
    if (!added_) return;
    NOTIFYICONDATAW data = notify_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
    // The window goes only after NIM_DELETE, since the shell finds the icon by this window's
    // handle.
    window_.reset();
  }

 private:
  // Only size, window and id are set: enough to name the icon, which is all NIM_DELETE needs.
  NOTIFYICONDATAW notify_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_ ? window_->hwnd() : nullptr;
    data.uID = kIconId;
    return data;
  }

  bool add() {
    NOTIFYICONDATAW data = notify_data();
    // NIF_TIP is always set, so an empty tooltip clears the tip.
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kTrayCallback;
    if (icon_) {
      data.uFlags |= NIF_ICON;
      data.hIcon = icon_.get();
    }
    // Cut to the array's length minus one, so the zeroed array keeps a terminating null; szTip
    // holds 128 characters, so at most 127 are kept.
    const std::wstring tip = os::win32::wide(desc_.tooltip).substr(0, std::size(data.szTip) - 1);
    std::copy(tip.begin(), tip.end(), data.szTip);
    // A "TaskbarCreated" may also come while the icon is still there (another program sent it):
    // the icon is then brought up to date instead, and is still ours to remove at exit.
    const bool shown = Shell_NotifyIconW(NIM_ADD, &data) != 0 ||
                       (added_ && Shell_NotifyIconW(NIM_MODIFY, &data) != 0);
    // added_ is only ever set here, never cleared, so a failed re-add after "TaskbarCreated" still
    // leaves the icon to be removed at exit.
    added_ = added_ || shown;
    return shown;
  }

  void mouse(UINT mouse_message) {
    const platform::TrayEvent event = event_of(mouse_message);
    if (desc_.on_event) desc_.on_event(event);
    // The click is reported first, the menu opens after it (on the release of its button).
    const bool right_up = mouse_message == WM_RBUTTONUP;
    const bool left_up = mouse_message == WM_LBUTTONUP;
    // A right-button release always opens the menu; a left-button release does so only when
    // menu_on_left_click is set.
    if ((right_up || (left_up && desc_.menu_on_left_click)) && menu_) show_menu();
  }

  void show_menu() {
    POINT at{};
    // The menu opens at the cursor.
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only while our window is the foreground one.
    SetForegroundWindow(window_->hwnd());
    // TPM_RETURNCMD returns the chosen command instead of posting WM_COMMAND, and TPM_NONOTIFY
    // keeps menu notifications from the window.
    const auto command = static_cast<UINT>(
        TrackPopupMenuEx(menu_->handle(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x,
                         at.y, window_->hwnd(), nullptr));
    // Gives the window one more message after the menu returns, a step notification-area menus
    // need so that the next menu opens and closes normally.
    PostMessageW(window_->hwnd(), WM_NULL, 0, 0);
    // 0 means the menu was dismissed; no item has 0, since commands start at kFirstCommand.
    if (command == 0 || !desc_.on_menu) return;
    const std::string id = menu_->id_of(command);
    if (!id.empty()) desc_.on_menu(id);
  }

  const UINT taskbar_created_;
  platform::TrayIconDesc desc_;
  std::shared_ptr<Win32Menu> menu_;
  os::win32::UniqueIcon icon_;
  std::unique_ptr<MessageWindow> window_;
  // Whether the shell holds the icon; remove() uses it to decide whether there is anything to
  // delete.
  bool added_ = false;
};

}  // namespace

// Nothing is shown until build_icon is called.
std::unique_ptr<NotificationTray> create_tray() { return std::make_unique<Win32Tray>(); }

}  // namespace win32_backend
