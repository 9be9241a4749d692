// The Windows clipboard: opened for each read or write with no owner window, closed at once.

#include <windows.h>

#include <climits>
#include <cstring>

#include "backends/win32/facilities.h"
#include "image/image.h"
#include "os/win32/handles.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

constexpr int kOpenAttempts = 6;
constexpr DWORD kOpenRetryMs = 5;

// The clipboard while this thread has it open. Closing happens under the anonymous token, so that
// the clipboard's new content is not tied to this user's token.
class OpenClipboardSession {
 public:
  OpenClipboardSession() {
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
      if (OpenClipboard(nullptr)) {
        open_ = true;
        return;
      }
      if (attempt < kOpenAttempts) Sleep(kOpenRetryMs);
    }
  }
  OpenClipboardSession(const OpenClipboardSession&) = delete;
  OpenClipboardSession& operator=(const OpenClipboardSession&) = delete;
  ~OpenClipboardSession() {
    if (!open_) return;
    const bool impersonating = ImpersonateAnonymousToken(GetCurrentThread()) != 0;
    CloseClipboard();
    if (impersonating) RevertToSelf();
  }
  bool is_open() const { return open_; }

 private:
  bool open_ = false;
};

// GlobalLock for the span of a scope.
class LockedGlobal {
 public:
  explicit LockedGlobal(HGLOBAL block)
      : block_(block), data_(block ? GlobalLock(block) : nullptr) {}
  LockedGlobal(const LockedGlobal&) = delete;
  LockedGlobal& operator=(const LockedGlobal&) = delete;
  ~LockedGlobal() {
    if (data_ != nullptr) GlobalUnlock(block_);
  }
  void* data() const { return data_; }
  std::size_t size() const { return GlobalSize(block_); }

 private:
  HGLOBAL block_;
  void* data_;
};

UINT png_format() { return RegisterClipboardFormatW(L"PNG"); }

// The whole data block of a format that is present.
platform::ClipboardRead<std::vector<std::uint8_t>> read_block(UINT format) {
  LockedGlobal locked(GetClipboardData(format));
  if (locked.data() == nullptr) return platform::ReadFailure::Failed;
  const auto* bytes = static_cast<const std::uint8_t*>(locked.data());
  return std::vector<std::uint8_t>(bytes, bytes + locked.size());
}

// Copies `bytes` into a new movable block and hands it to the clipboard (which then owns it).
std::expected<void, std::string> place_block(UINT format, std::span<const std::uint8_t> bytes) {
  os::win32::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size()));
  if (!block) return std::unexpected(os::win32::last_error_text());
  {
    LockedGlobal locked(block.get());
    if (locked.data() == nullptr) return std::unexpected(os::win32::last_error_text());
    if (!bytes.empty()) std::memcpy(locked.data(), bytes.data(), bytes.size());
  }
  if (SetClipboardData(format, block.get()) == nullptr)
    return std::unexpected(os::win32::last_error_text());
  block.release();  // the clipboard's now
  return {};
}

class Win32Clipboard final : public platform::Clipboard {
 public:
  std::uint32_t sequence_number() override { return GetClipboardSequenceNumber(); }
  // The sequence number is one cheap call here, so the watcher simply polls it at its cadence.
  bool wait_for_change(std::uint32_t) override { return false; }

  // The whole block is converted, whatever its length: the system hands it over in one piece.
  platform::ClipboardRead<std::string> read_text(std::size_t) override {
    OpenClipboardSession session;
    if (!session.is_open()) return platform::ReadFailure::Busy;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return platform::ReadFailure::NotAvailable;
    HANDLE handle = GetClipboardData(CF_UNICODETEXT);
    if (handle == nullptr) return platform::ReadFailure::NotAvailable;
    LockedGlobal locked(handle);
    if (locked.data() == nullptr) return platform::ReadFailure::NotAvailable;
    // Every whole UTF-16 unit of the block, the terminating NUL and whatever follows it included.
    const std::size_t units = locked.size() / 2;
    if (units > static_cast<std::size_t>(INT_MAX)) return platform::ReadFailure::Failed;
    const auto* wide_text = static_cast<const wchar_t*>(locked.data());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide_text, static_cast<int>(units), nullptr,
                                           0, nullptr, nullptr);
    if (length == 0) return platform::ReadFailure::NotAvailable;
    std::string converted(static_cast<std::size_t>(length), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide_text, static_cast<int>(units),
                                            converted.data(), length, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return converted;
  }

  platform::ClipboardRead<platform::ClipboardImageData> read_image() override {
    using Format = platform::ClipboardImageData::Format;
    OpenClipboardSession session;
    if (!session.is_open()) return platform::ReadFailure::Busy;
    auto as_image = [](Format format, platform::ClipboardRead<std::vector<std::uint8_t>> block)
        -> platform::ClipboardRead<platform::ClipboardImageData> {
      if (auto* failure = std::get_if<platform::ReadFailure>(&block)) return *failure;
      return platform::ClipboardImageData{format,
                                          std::move(std::get<std::vector<std::uint8_t>>(block))};
    };
    // A "PNG" that is there is the answer, readable or not; the bitmap is the second choice.
    if (const UINT png = png_format(); png != 0 && IsClipboardFormatAvailable(png)) {
      return as_image(Format::Png, read_block(png));
    }
    if (IsClipboardFormatAvailable(CF_DIBV5)) return as_image(Format::DibV5, read_block(CF_DIBV5));
    return platform::ReadFailure::NotAvailable;
  }

  std::expected<void, platform::WriteFailure> write_text(std::string_view utf8_text) override {
    OpenClipboardSession session;
    if (!session.is_open()) return std::unexpected(platform::WriteFailure::Busy);
    if (utf8_text.size() > static_cast<std::size_t>(INT_MAX))
      return std::unexpected(platform::WriteFailure::Failed);
    const int length = static_cast<int>(utf8_text.size());
    const int units =
        length == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), length, nullptr, 0);
    if (units == 0 && length != 0) return std::unexpected(platform::WriteFailure::Failed);

    os::win32::UniqueGlobal block(
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (static_cast<std::size_t>(units) + 1) * 2));
    if (!block) return std::unexpected(platform::WriteFailure::Failed);
    {
      LockedGlobal locked(block.get());
      auto* target = static_cast<wchar_t*>(locked.data());
      if (target == nullptr) return std::unexpected(platform::WriteFailure::Failed);
      if (units != 0 &&
          MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), length, target, units) == 0)
        return std::unexpected(platform::WriteFailure::Failed);
      target[units] = L'\0';
    }
    EmptyClipboard();  // a failure here still lets the new text replace the old
    if (SetClipboardData(CF_UNICODETEXT, block.get()) == nullptr)
      return std::unexpected(platform::WriteFailure::Failed);
    block.release();
    return {};
  }

  // Placed as the registered "PNG" format and as CF_DIBV5.
  std::expected<void, std::string> write_image(const image::RgbaImage& rgba) override {
    auto png = image::encode_png(rgba);
    if (!png) return std::unexpected(png.error());
    const std::vector<std::uint8_t> dibv5 = image::encode_dibv5(rgba);
    OpenClipboardSession session;
    if (!session.is_open())
      return std::unexpected(std::string(
          "The native clipboard is not accessible due to being held by another party."));
    if (!EmptyClipboard())
      return std::unexpected("could not empty the clipboard: " + os::win32::last_error_text());
    const UINT png_id = png_format();
    if (png_id == 0)
      return std::unexpected("could not register the PNG clipboard format: " +
                             os::win32::last_error_text());
    if (auto placed = place_block(png_id, *png); !placed)
      return std::unexpected("could not place the PNG image on the clipboard: " + placed.error());
    if (auto placed = place_block(CF_DIBV5, dibv5); !placed)
      return std::unexpected("could not place the bitmap on the clipboard: " + placed.error());
    return {};
  }
};

}  // namespace

std::unique_ptr<platform::Clipboard> create_clipboard() {
  return std::make_unique<Win32Clipboard>();
}

}  // namespace win32_backend
