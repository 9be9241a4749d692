/*
 * Supplies Linux facilities that report they cannot do the work: a clipboard that never has
 * content and refuses writes, a start-at-login entry that is never enabled, and shortcuts that
 * cannot be registered. Only the paths facility does real work, from /proc and the XDG variables.
 * Each factory at the end returns a fresh object that the caller owns.
 */
#include "platform/linux/interim_facilities.h"

#include <cstdlib>
#include <system_error>

namespace linux_host::interim {
namespace {

class NoClipboard final : public platform::Clipboard {
 public:
  // The number never changes, so a watcher that compares numbers never sees a clipboard change.
  std::uint32_t sequence_number() override { return 0; }
  platform::ClipboardRead<std::string> read_text() override { return platform::ReadFailure::NotAvailable; }
  platform::ClipboardRead<platform::ClipboardImageData> read_image() override {
    return platform::ReadFailure::NotAvailable;
  }
  std::expected<void, platform::WriteFailure> write_text(std::string_view) override {
    return std::unexpected(platform::WriteFailure::Failed);
  }
  std::expected<void, std::string> write_image(std::span<const std::uint8_t>, std::span<const std::uint8_t>) override {
    return std::unexpected(std::string("clipboard not available"));
  }
};

class NoLaunchAtLogin final : public platform::LaunchAtLogin {
 public:
  std::expected<bool, std::string> is_enabled() override { return false; }
  std::expected<void, std::string> enable() override { return std::unexpected(std::string("not available")); }
  // Disabling succeeds, since no entry is ever created that would need removing.
  std::expected<void, std::string> disable() override { return {}; }
};

class NoShortcuts final : public platform::GlobalShortcuts {
 public:
  std::expected<void, std::string> register_shortcut(const platform::Shortcut&) override {
    return std::unexpected(std::string("global shortcuts are not available"));
  }
};

class XdgPaths final : public platform::Paths {
 public:
  std::expected<std::filesystem::path, std::string> executable_path() override {
    std::error_code ec;
    // /proc/self/exe is a symlink to the running binary; when it cannot be read, the error code's
    // message is returned.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return path;
  }
  std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) override {
    // A set, non-empty XDG_DATA_HOME wins; otherwise HOME with .local/share is used, e.g.
    // HOME=/home/a and identifier app give /home/a/.local/share/app.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / identifier;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::unexpected(std::string("HOME is not set"));
    return std::filesystem::path(home) / ".local" / "share" / identifier;
  }
};

}  // namespace

std::unique_ptr<platform::Clipboard> clipboard() { return std::make_unique<NoClipboard>(); }
std::unique_ptr<platform::LaunchAtLogin> launch_at_login() { return std::make_unique<NoLaunchAtLogin>(); }
std::unique_ptr<platform::GlobalShortcuts> shortcuts() { return std::make_unique<NoShortcuts>(); }
std::unique_ptr<platform::Paths> paths() { return std::make_unique<XdgPaths>(); }

}  // namespace linux_host::interim
