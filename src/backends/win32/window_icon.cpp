// The default window icon: the executable's icon group 32512 at the system's icon size, read back
// as RGBA.

#include <windows.h>

#include <vector>

#include "backends/win32/facilities.h"
#include "os/win32/handles.h"

namespace win32_backend {
namespace {

// Looked up among the running executable's own resources.
constexpr WORD kIconResourceId = 32512;
// Used for either side when the system reports no positive icon size.
constexpr int kFallbackIconSize = 32;

struct IconBitmaps {
  os::win32::UniqueBitmap color;
  os::win32::UniqueBitmap mask;
};

// Top-down 32-bit blue-green-red-alpha pixels of `bitmap`; nothing when fewer lines are read
// than asked for.
std::optional<std::vector<std::uint8_t>> read_pixels(HDC dc, HBITMAP bitmap, int width,
                                                     int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks GetDIBits for top-down rows, so row 0 is the top of the icon.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // At 32 bits per pixel rows need no padding, so the buffer is exactly width × height × 4 bytes;
  // 32×32 gives 4,096.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 4);
  const int lines =
      GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  // GetDIBits returns the lines copied, or 0 on failure, so a failed or short read is rejected.
  if (lines < height) return std::nullopt;
  return pixels;
}

}  // namespace

std::optional<image::RgbaImage> load_default_window_icon() {
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  if (width <= 0) width = kFallbackIconSize;
  if (height <= 0) height = kFallbackIconSize;

  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return std::nullopt;
  os::win32::UniqueIcon icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON, width, height, 0)));
  if (!icon) return std::nullopt;

  ICONINFO info{};
  if (!GetIconInfo(icon.get(), &info)) return std::nullopt;
  // Both bitmaps handed out by GetIconInfo are owned here and released on every return below.
  const IconBitmaps bitmaps{os::win32::UniqueBitmap(info.hbmColor),
                            os::win32::UniqueBitmap(info.hbmMask)};
  if (!bitmaps.color) return std::nullopt;  // a monochrome icon

  HDC screen = GetDC(nullptr);
  os::win32::UniqueDc dc(CreateCompatibleDC(screen));
  // The screen DC is needed only to make a compatible DC and is released straight away.
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (!dc) return std::nullopt;

  auto pixels = read_pixels(dc.get(), bitmaps.color.get(), width, height);
  if (!pixels) return std::nullopt;

  bool any_alpha = false;
  // Any non-zero alpha byte means the colour bitmap carries its own transparency and the mask is
  // ignored.
  for (std::size_t i = 3; i < pixels->size(); i += 4) any_alpha = any_alpha || (*pixels)[i] != 0;
  if (!any_alpha) {
    // An icon without alpha: its transparency is in the mask, where 0 is opaque.
    if (!bitmaps.mask) return std::nullopt;
    auto mask = read_pixels(dc.get(), bitmaps.mask.get(), width, height);
    if (!mask) return std::nullopt;
    const std::size_t count = std::min(pixels->size(), mask->size()) / 4;
    // The mask is read at 32 bits too; the first byte of each mask pixel sets that pixel's alpha
    // to 255 or 0.
    for (std::size_t i = 0; i < count; ++i) (*pixels)[i * 4 + 3] = (*mask)[i * 4] == 0 ? 255 : 0;
  }
  // Swapping bytes 0 and 2 of each pixel turns blue-green-red-alpha into red-green-blue-alpha.
  for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) std::swap((*pixels)[i], (*pixels)[i + 2]);

  return image::RgbaImage{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                          std::move(*pixels)};
}

}  // namespace win32_backend
