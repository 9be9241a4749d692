/*
 * Implements the in-memory platform fakes that tests script and inspect. Each request is recorded
 * (in calls, steps, marks, writes, waits, the key log or the event list), and each answer comes
 * from a public field the test set beforehand. A scripted failure is checked on each call and
 * leaves the faked state as it was, though most fakes still record the attempt. FakeClipboard,
 * KeyLog and FakeBackend's event list guard their state with a mutex; the window, tray, login and
 * shortcut fakes take no lock. FakeBackend owns one of each fake and hands out references, and
 * every keyboard it creates shares one KeyLog and one rejection rule.
 */
#include "fakes/fake_platform.h"

#include <algorithm>

namespace fakes {

// ---- window

std::expected<std::optional<platform::Monitor>, std::string> FakeWindow::monitor_from_point(
    double x, double y) {
  // Every point gets the same scripted answer; the queried coordinates are kept so a test can
  // check which point, such as the cursor position, was asked about.
  monitor_queries.emplace_back(x, y);
  return monitor;
}

void FakeWindow::set_position(platform::PhysicalPosition position) {
  // For example, a 1920x1040 work area at 0,0 and the default 820x520 size give (1920-820)/2 = 550
  // and 2*(1040-520)/5 = 208, recorded as "move 550,208". Taking size_after_move then lets the
  // caller's next outer_size see a changed size, so the second placement can be exercised.
  calls.push_back("move " + std::to_string(position.x) + "," + std::to_string(position.y));
  if (size_after_move) size = *size_after_move;
}

void FakeWindow::show() {
  calls.push_back("show");
  // The test is on the expected holding a value, not on the bool: a scripted error answer stays in
  // place, and any value becomes true. Showing leaves focus alone; only set_focus changes it.
  if (visible) visible = true;
}

void FakeWindow::hide() {
  calls.push_back("hide");
  // Hiding also drops focus, again only where the answers are values rather than scripted errors.
  if (visible) visible = false;
  if (focused) focused = false;
}

void FakeWindow::set_focus() {
  calls.push_back("focus");
  if (focused) focused = true;
}

// ---- clipboard

std::uint32_t FakeClipboard::sequence_number() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

bool FakeClipboard::wait_for_change(std::uint32_t seen) {
  std::lock_guard lock(mutex_);
  // Never blocks, so a watcher loop under test comes back at once; the recorded numbers show which
  // sequence it believed it had seen.
  waits_.push_back(seen);
  return reports_changes;
}

std::vector<std::uint32_t> FakeClipboard::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

platform::ClipboardRead<std::string> FakeClipboard::read_text(std::size_t) {
  std::lock_guard lock(mutex_);
  // The size limit is ignored; each read of text or image, successful or not, counts towards
  // read_count.
  ++reads_;
  return text_;
}

platform::ClipboardRead<platform::ClipboardImageData> FakeClipboard::read_image() {
  std::lock_guard lock(mutex_);
  ++reads_;
  return image_;
}

std::expected<void, platform::WriteFailure> FakeClipboard::write_text(std::string_view utf8) {
  {
    std::lock_guard lock(mutex_);
    // A scripted failure returns before anything changes: content, sequence number and writes stay
    // as they were, and after_write does not run.
    if (text_write_failure) return std::unexpected(*text_write_failure);
    text_ = std::string(utf8);
    // Text replaces any image, since the clipboard holds one content at a time.
    image_ = platform::ReadFailure::NotAvailable;
    ++sequence_;
    writes_.push_back({std::string(utf8), std::nullopt});
  }
  // Run after the lock is released, so the callback may itself read from or copy to this clipboard
  // without deadlocking on the non-recursive mutex.
  if (after_write) after_write();
  return {};
}

std::expected<void, std::string> FakeClipboard::write_image(const image::RgbaImage& image) {
  {
    std::lock_guard lock(mutex_);
    if (image_write_failure) return std::unexpected(*image_write_failure);
    // Reads then give the PNG encoding, while writes keeps the RgbaImage as passed; an encoding
    // error becomes the write's error with nothing changed.
    auto png = image::encode_png(image);
    if (!png) return std::unexpected(png.error());
    text_ = platform::ReadFailure::NotAvailable;
    image_ =
        platform::ClipboardImageData{platform::ClipboardImageData::Format::Png, std::move(*png)};
    ++sequence_;
    writes_.push_back({std::nullopt, image});
  }
  if (after_write) after_write();
  return {};
}

void FakeClipboard::copy_text(std::string text) {
  std::lock_guard lock(mutex_);
  // Not recorded in writes and followed by no after_write, so tests can tell the application's
  // writes from outside copies.
  text_ = std::move(text);
  image_ = platform::ReadFailure::NotAvailable;
  ++sequence_;
}

void FakeClipboard::copy_image(platform::ClipboardImageData data) {
  std::lock_guard lock(mutex_);
  text_ = platform::ReadFailure::NotAvailable;
  image_ = std::move(data);
  ++sequence_;
}

void FakeClipboard::set_text(platform::ClipboardRead<std::string> text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

void FakeClipboard::set_image(platform::ClipboardRead<platform::ClipboardImageData> image) {
  std::lock_guard lock(mutex_);
  image_ = std::move(image);
}

void FakeClipboard::bump_sequence() {
  std::lock_guard lock(mutex_);
  ++sequence_;
}

std::vector<FakeClipboard::Written> FakeClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeClipboard::clear_writes() {
  std::lock_guard lock(mutex_);
  writes_.clear();
}

int FakeClipboard::read_count() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

// ---- keyboard

void KeyLog::add(std::string entry) {
  {
    std::lock_guard lock(mutex_);
    // Discards are counted apart so that wait_for_discards need not scan the entries.
    if (entry == "discard") ++discards_;
    entries_.push_back(std::move(entry));
  }
  // Notified after unlocking, so a woken waiter can take the mutex at once.
  changed_.notify_all();
}

std::vector<std::string> KeyLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool KeyLog::wait_for_discards(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting and after each wake, so a count already reached
  // returns true at once and spurious wakeups are ignored.
  return changed_.wait_for(lock, limit, [&] { return discards_ >= count; });
}

std::string describe_key(platform::PasteKey key, platform::Direction direction) {
  std::string text;
  switch (direction) {
    case platform::Direction::Press:
      text = "press ";
      break;
    case platform::Direction::Release:
      text = "release ";
      break;
    case platform::Direction::Click:
      text = "click ";
      break;
  }
  // For example, Press with Modifier gives "press modifier"; any key other than Modifier is
  // written as "key".
  return text + (key == platform::PasteKey::Modifier ? "modifier" : "key");
}

// Logged on destruction, so a test can wait until the code under test has let go of its simulator.
FakeKeyboard::~FakeKeyboard() { log_->add("discard"); }

std::expected<void, std::string> FakeKeyboard::send(platform::PasteKey key,
                                                    platform::Direction direction) {
  // An empty rule accepts every key, and a rule returning nothing accepts this one. A rejected key
  // is logged with the "rejected " prefix and not as sent.
  if (reject_) {
    if (auto error = reject_(key, direction)) {
      log_->add("rejected " + describe_key(key, direction));
      return std::unexpected(*error);
    }
  }
  log_->add(describe_key(key, direction));
  return {};
}

// ---- launch at login

std::expected<bool, std::string> FakeLaunchAtLogin::is_enabled() {
  if (check_failure) return std::unexpected(*check_failure);
  return entry;
}

std::expected<void, std::string> FakeLaunchAtLogin::enable() {
  // The attempt is recorded before the scripted failure is checked, so failed calls appear in
  // calls too; on failure entry keeps its value. disable works the same way.
  calls.push_back("enable");
  if (enable_failure) return std::unexpected(*enable_failure);
  entry = true;
  return {};
}

std::expected<void, std::string> FakeLaunchAtLogin::disable() {
  calls.push_back("disable");
  if (disable_failure) return std::unexpected(*disable_failure);
  entry = false;
  return {};
}

// ---- shortcuts

std::expected<void, std::string> FakeShortcuts::register_shortcut(
    const platform::Shortcut& shortcut) {
  // A failed registration is not added to registered.
  if (failure) return std::unexpected(*failure);
  registered.push_back(shortcut);
  return {};
}

// ---- tray

std::expected<void, std::string> FakeCheckItem::set_checked(bool value) {
  marks.push_back(value);
  if (failure) return std::unexpected(*failure);
  // Reached only without a scripted failure, so checked keeps its old value when one is set.
  checked = value;
  return {};
}

std::optional<std::string> FakeTray::failure(const std::string& step) {
  // Every create call passes through here first, so steps lists the operations in call order up to
  // and including the failed one; fail_step "menu", for instance, yields "tray refused menu".
  steps.push_back(step);
  if (fail_step == step) return "tray refused " + step;
  return std::nullopt;
}

std::expected<std::shared_ptr<platform::MenuItem>, std::string> FakeTray::create_item(
    std::string id, std::string text, bool enabled) {
  if (auto error = failure("item")) return std::unexpected(*error);
  auto item = std::make_shared<FakeMenuItem>();
  item->kind = "item";
  item->id = std::move(id);
  item->text = std::move(text);
  item->enabled = enabled;
  return item;
}

std::expected<std::shared_ptr<platform::CheckMenuItem>, std::string> FakeTray::create_check_item(
    std::string id, std::string text, bool enabled, bool checked) {
  if (auto error = failure("check")) return std::unexpected(*error);
  auto item = std::make_shared<FakeCheckItem>();
  item->id = std::move(id);
  item->text = std::move(text);
  item->enabled = enabled;
  item->checked = checked;
  return item;
}

std::expected<std::shared_ptr<platform::MenuItem>, std::string> FakeTray::create_separator() {
  if (auto error = failure("separator")) return std::unexpected(*error);
  auto item = std::make_shared<FakeMenuItem>();
  // Separators carry no id or text, only their kind.
  item->kind = "separator";
  return item;
}

std::expected<std::shared_ptr<platform::Menu>, std::string> FakeTray::create_menu(
    std::vector<std::shared_ptr<platform::MenuItem>> items) {
  if (auto error = failure("menu")) return std::unexpected(*error);
  auto menu = std::make_shared<FakeMenu>();
  menu->items = std::move(items);
  return menu;
}

std::expected<void, std::string> FakeTray::build_icon(platform::TrayIconDesc desc) {
  if (auto error = failure("icon")) return std::unexpected(*error);
  icon = std::move(desc);
  return {};
}

// ---- backend

FakeBackend::FakeBackend() = default;

platform::Window* FakeBackend::find_window(std::string_view label) {
  // Only label "main" is found, and only while has_main_window is true, which lets a test run the
  // window code with no window at all.
  if (has_main_window && label == window.label()) return &window;
  return nullptr;
}

void FakeBackend::emit(std::string_view event, std::string payload_json) {
  // Locked because events may be emitted from threads other than the test's.
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

void FakeBackend::request_exit(int code) { exit_requests.push_back(code); }

std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string>
FakeBackend::create_keyboard() {
  if (keyboard_failure) return std::unexpected(*keyboard_failure);
  // Each simulator shares the backend's KeyLog and rejection rule, so keystrokes of all simulators
  // land in one log.
  return std::make_unique<FakeKeyboard>(keys, reject_key);
}

std::vector<EmittedEvent> FakeBackend::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeBackend::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

int FakeBackend::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                        [&](const EmittedEvent& e) { return e.name == name; }));
}

}  // namespace fakes
