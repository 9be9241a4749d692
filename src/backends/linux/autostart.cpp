// Launch at login as an XDG autostart entry.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "backends/linux/facilities.h"
#include "text/utf8.h"

namespace linux_backend {
namespace {

// Desktop-entry string values escape these characters.
std::string escape_value(std::string_view text) {
  // Only backslash, newline, tab and carriage return are escaped, so a line break in a name
  // becomes the two characters backslash and n and cannot start a new line of the entry.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One Exec argument: quoted, with the characters that are special inside quotes escaped, and '%'
// doubled so that it is not taken for a field code. The value escaping applies on top.
std::string exec_argument(std::string_view argument) {
  // Quoting comes first and value escaping second, so a backslash added here is doubled again; for
  // the path /opt/a$b%c the Exec text is "/opt/a\\$b%%c" in quotes.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_value(quoted);
}

// Only spaces, tabs and carriage returns are stripped, so an entry saved with CRLF line ends still
// compares cleanly; an all-blank line gives an empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Each call works out the entry's path afresh through entry_path and keeps no state beyond the
// product name and the executable.
class AutostartEntry final : public platform::LaunchAtLogin {
 public:
  AutostartEntry(std::string product_name, std::filesystem::path executable)
      : product_name_(std::move(product_name)), executable_(std::move(executable)) {}

  std::expected<bool, std::string> is_enabled() override {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    // Checking with an error code tells a folder that cannot be looked at, which is an error,
    // apart from an entry that is simply absent, which means off.
    if (!std::filesystem::exists(*path, error)) {
      if (error) return std::unexpected(describe("cannot look at", *path, error));
      return false;
    }
    std::ifstream file(*path);
    if (!file)
      return std::unexpected(
          describe("cannot read", *path, std::error_code(errno, std::generic_category())));
    // A present entry starts the program unless its main group switches it off.
    bool in_main_group = false;
    for (std::string line; std::getline(file, line);) {
      const std::string text = trim(line);
      if (text.starts_with('[')) {
        // Any other group header, even one with stray text, ends the main group, so keys after it
        // are ignored.
        in_main_group = text == "[Desktop Entry]";
        continue;
      }
      if (!in_main_group) continue;
      const auto equals = text.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = trim(std::string_view(text).substr(0, equals));
      const std::string value = trim(std::string_view(text).substr(equals + 1));
      // Values are compared exactly, so "Hidden=True" or "Hidden = 1" leave the entry on.
      if (key == "Hidden" && value == "true") return false;
      if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    // A getline that stops at the end of the file sets only eof and fail, so badbit alone marks a
    // read that broke midway.
    if (file.bad())
      return std::unexpected(
          describe("cannot read", *path, std::error_code(EIO, std::generic_category())));
    return true;
  }

  std::expected<void, std::string> enable() override {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    const std::string program = executable_.string();
    // A relative path or one whose bytes are not valid UTF-8 is refused before any folder or file
    // is touched.
    if (!executable_.is_absolute() || !text::is_valid_utf8(program)) {
      return std::unexpected("the program's path cannot be written to a login entry: " + program);
    }
    std::error_code error;
    // An existing folder is no error here.
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) return std::unexpected(describe("cannot create", path->parent_path(), error));

    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << escape_value(product_name_) << "\n"
          << "Exec=" << exec_argument(program) << " --hidden\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";

    // Written beside the entry and renamed over it, so a failed write never leaves half an entry.
    auto temporary = *path;
    // The temporary name is the entry's own name with ".tmp" appended, in the same folder, so the
    // rename below stays within one file system.
    temporary += ".tmp";
    {
      std::ofstream file(temporary, std::ios::trunc);
      file << entry.str();
      file.flush();
      if (!file) {
        // Stream failures do not always set errno; EIO is reported when it is zero.
        const std::error_code write_error(errno ? errno : EIO, std::generic_category());
        std::filesystem::remove(temporary, error);
        return std::unexpected(describe("cannot write", temporary, write_error));
      }
    }
    // The rename replaces any existing entry in one step; if it fails the temporary is removed and
    // the old entry is left as it was.
    std::filesystem::rename(temporary, *path, error);
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return std::unexpected(describe("cannot write", *path, error));
    }
    return {};
  }

  std::expected<void, std::string> disable() override {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    // Removing a file that does not exist gives no error code, so disabling twice succeeds.
    std::filesystem::remove(*path, error);  // an absent entry is already off
    if (error) return std::unexpected(describe("cannot delete", *path, error));
    return {};
  }

 private:
  // The product name is used as the file name unchanged, so it must not contain a slash.
  std::expected<std::filesystem::path, std::string> entry_path() const {
    auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (!config) return std::unexpected(config.error());
    return *config / "autostart" / (product_name_ + ".desktop");
  }

  static std::string describe(const char* what, const std::filesystem::path& path,
                              const std::error_code& error) {
    // Messages read as "cannot read <path>: <reason>".
    return std::string(what) + " " + path.string() + ": " + error.message();
  }

  std::string product_name_;
  std::filesystem::path executable_;
};

}  // namespace

std::unique_ptr<platform::LaunchAtLogin> create_autostart_entry(std::string product_name,
                                                                std::filesystem::path executable) {
  return std::make_unique<AutostartEntry>(std::move(product_name), std::move(executable));
}

}  // namespace linux_backend
