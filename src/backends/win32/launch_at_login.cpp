// Start at login: the per-user Run value, and the switch that the system's start-up list keeps in
// StartupApproved\Run.

#include <windows.h>

#include <array>

#include "backends/win32/facilities.h"
#include "os/win32/handles.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// "Enabled" as the start-up list writes it; an odd first byte means switched off there.
constexpr std::array<BYTE, 12> kApprovedEnabled = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class RegistryLaunchAtLogin final : public platform::LaunchAtLogin {
 public:
  RegistryLaunchAtLogin(std::wstring name, std::wstring command)
      : name_(std::move(name)), command_(std::move(command)) {}

  std::expected<bool, std::string> is_enabled() override {
    DWORD size = 0;
    LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(),
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));

    std::array<BYTE, 12> approved{};
    DWORD approved_size = approved.size();
    status = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name_.c_str(), RRF_RT_REG_BINARY,
                          nullptr, approved.data(), &approved_size);
    if (status == ERROR_FILE_NOT_FOUND) return true;  // no switch: the Run value decides
    if (status == ERROR_MORE_DATA) {
      // A longer value than the usual twelve bytes; its first byte still tells.
      std::vector<BYTE> longer(approved_size);
      status = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name_.c_str(), RRF_RT_REG_BINARY,
                            nullptr, longer.data(), &approved_size);
      if (status == ERROR_SUCCESS && !longer.empty()) approved[0] = longer[0];
    }
    if (status != ERROR_SUCCESS)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));
    return approved_size == 0 || (approved[0] & 1) == 0;
  }

  std::expected<void, std::string> enable() override {
    HKEY raw = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &raw, nullptr);
    if (status != ERROR_SUCCESS)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));
    os::win32::UniqueKey run(raw);
    const auto bytes = static_cast<DWORD>((command_.size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(run.get(), name_.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command_.c_str()), bytes);
    if (status != ERROR_SUCCESS)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));

    // Only where the start-up list keeps its switches: a switch left "off" there would keep the
    // new Run value from starting anything.
    raw = nullptr;
    status = RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_SET_VALUE, &raw);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));
    os::win32::UniqueKey approved(raw);
    status = RegSetValueExW(approved.get(), name_.c_str(), 0, REG_BINARY, kApprovedEnabled.data(),
                            kApprovedEnabled.size());
    if (status != ERROR_SUCCESS)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));
    return {};
  }

  std::expected<void, std::string> disable() override {
    HKEY raw = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &raw);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));
    os::win32::UniqueKey run(raw);
    status = RegDeleteValueW(run.get(), name_.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return std::unexpected(os::win32::error_text(static_cast<DWORD>(status)));
    return {};
  }

 private:
  std::wstring name_;
  std::wstring command_;
};

}  // namespace

std::unique_ptr<platform::LaunchAtLogin> create_launch_at_login(
    std::string_view product_name, const std::filesystem::path& executable,
    const std::vector<std::string>& args) {
  // The path quoted, since it may hold blanks; the arguments after it.
  std::wstring command = L"\"" + executable.native() + L"\"";
  for (const std::string& arg : args) command += L" " + os::win32::wide(arg);
  return std::make_unique<RegistryLaunchAtLogin>(os::win32::wide(product_name), std::move(command));
}

}  // namespace win32_backend
