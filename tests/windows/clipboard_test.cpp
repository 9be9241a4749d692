// The clipboard facility against the system's clipboard: what it writes is what other programs
// read in each format, and what they write is what it reads.

#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "backends/win32/facilities.h"
#include "image/image.h"
#include "os/win32/handles.h"

namespace {

// What another program would find in a format (opened and closed around the read).
std::vector<std::uint8_t> raw_block(UINT format) {
  if (!OpenClipboard(nullptr)) return {};
  std::vector<std::uint8_t> bytes;
  if (HANDLE handle = GetClipboardData(format)) {
    if (const void* data = GlobalLock(handle)) {
      bytes.assign(static_cast<const std::uint8_t*>(data),
                   static_cast<const std::uint8_t*>(data) + GlobalSize(handle));
      GlobalUnlock(handle);
    }
  }
  CloseClipboard();
  return bytes;
}

// What another program would write: one format, the clipboard emptied first.
void place_raw(UINT format, std::span<const std::uint8_t> bytes) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  EXPECT_TRUE(SetClipboardData(format, block));
  CloseClipboard();
}

constexpr std::size_t kTextLimit = 2 * 1024 * 1024;

std::string until_nul(const std::string& text) { return text.substr(0, text.find('\0')); }

image::RgbaImage sample_image() {
  image::RgbaImage image{3, 2, {}};
  for (std::uint8_t i = 0; i < 24; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10 + 5));
  return image;
}

TEST(Win32Clipboard, TextRoundTripsAsUnicodeTextAndMovesTheSequenceNumber) {
  auto clipboard = win32_backend::create_clipboard();
  for (const std::string text :
       {"plain", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\x94 two\r\nlines", ""}) {
    const std::uint32_t before = clipboard->sequence_number();
    ASSERT_TRUE(clipboard->write_text(text)) << text;
    EXPECT_NE(clipboard->sequence_number(), before);

    // Other programs see UTF-16 with one terminating NUL.
    const std::vector<std::uint8_t> raw = raw_block(CF_UNICODETEXT);
    ASSERT_GE(raw.size(), 2u);
    const std::wstring wide(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2);
    EXPECT_EQ(wide.substr(0, wide.find(L'\0')).size(),
              static_cast<std::size_t>(MultiByteToWideChar(
                  CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)));

    auto read = clipboard->read_text(kTextLimit);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(until_nul(std::get<std::string>(read)), text);
  }
}

TEST(Win32Clipboard, TextOfAnotherProgramIsReadUpToItsBlockEnd) {
  auto clipboard = win32_backend::create_clipboard();
  const wchar_t written[] = L"before\0after";  // what follows the NUL is in the block too
  place_raw(CF_UNICODETEXT, {reinterpret_cast<const std::uint8_t*>(written), sizeof written});
  auto read = clipboard->read_text(kTextLimit);
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(until_nul(std::get<std::string>(read)), "before");

  // No text at all: the watcher then tries the image road.
  place_raw(CF_DIBV5, image::encode_dibv5(sample_image()));
  read = clipboard->read_text(kTextLimit);
  ASSERT_TRUE(std::holds_alternative<platform::ReadFailure>(read));
  EXPECT_EQ(std::get<platform::ReadFailure>(read), platform::ReadFailure::NotAvailable);
}

TEST(Win32Clipboard, ImagesAreWrittenAsPngAndBitmapAndReadPngFirst) {
  auto clipboard = win32_backend::create_clipboard();
  const image::RgbaImage image = sample_image();
  const auto png = image::encode_png(image);
  ASSERT_TRUE(png);
  const std::vector<std::uint8_t> dib = image::encode_dibv5(image);
  ASSERT_TRUE(clipboard->write_image(image));

  const UINT png_format = RegisterClipboardFormatW(L"PNG");
  EXPECT_EQ(raw_block(png_format), *png);
  const std::vector<std::uint8_t> bitmap = raw_block(CF_DIBV5);
  ASSERT_GE(bitmap.size(), dib.size());
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bitmap.begin()));
  // The system also offers the bitmap in the older form, made from ours.
  EXPECT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  CloseClipboard();

  auto read = clipboard->read_image();
  ASSERT_TRUE(std::holds_alternative<platform::ClipboardImageData>(read));
  const auto& found = std::get<platform::ClipboardImageData>(read);
  EXPECT_EQ(found.format, platform::ClipboardImageData::Format::Png);
  EXPECT_EQ(found.bytes, *png);

  // A program that offers only a bitmap: that is read, and it decodes to the same pixels.
  place_raw(CF_DIBV5, dib);
  read = clipboard->read_image();
  ASSERT_TRUE(std::holds_alternative<platform::ClipboardImageData>(read));
  const auto& bitmap_only = std::get<platform::ClipboardImageData>(read);
  EXPECT_EQ(bitmap_only.format, platform::ClipboardImageData::Format::DibV5);
  auto decoded = image::decode_clipboard_dibv5(bitmap_only.bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->rgba, image.rgba);

  // Text only: no image.
  ASSERT_TRUE(clipboard->write_text("words"));
  read = clipboard->read_image();
  ASSERT_TRUE(std::holds_alternative<platform::ReadFailure>(read));
  EXPECT_EQ(std::get<platform::ReadFailure>(read), platform::ReadFailure::NotAvailable);
}

TEST(Win32Clipboard, AClipboardHeldOpenElsewhereIsBusyForReadsAndWrites) {
  auto clipboard = win32_backend::create_clipboard();
  ASSERT_TRUE(clipboard->write_text("kept"));
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Another program's window holds it open (Wine lets two opens without an owner window share it).
  std::thread holder([&] {
    os::win32::UniqueWindow owner(CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0,
                                                  HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                                  nullptr));
    if (owner && OpenClipboard(owner.get())) {
      SetEvent(opened);
      WaitForSingleObject(release, 10'000);
      CloseClipboard();
    }
  });
  struct Join {
    std::thread& thread;
    HANDLE release;
    ~Join() {
      SetEvent(release);
      if (thread.joinable()) thread.join();
    }
  } join{holder, release};
  ASSERT_EQ(WaitForSingleObject(opened, 5'000), WAIT_OBJECT_0);

  auto read = clipboard->read_text(kTextLimit);
  ASSERT_TRUE(std::holds_alternative<platform::ReadFailure>(read));
  EXPECT_EQ(std::get<platform::ReadFailure>(read), platform::ReadFailure::Busy);
  auto image = clipboard->read_image();
  ASSERT_TRUE(std::holds_alternative<platform::ReadFailure>(image));
  EXPECT_EQ(std::get<platform::ReadFailure>(image), platform::ReadFailure::Busy);
  auto written = clipboard->write_text("lost");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), platform::WriteFailure::Busy);
  EXPECT_EQ(clipboard->write_image(sample_image()).error(),
            "The native clipboard is not accessible due to being held by another party.");

  SetEvent(release);
  holder.join();
  read = clipboard->read_text(kTextLimit);
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(until_nul(std::get<std::string>(read)), "kept");
}

}  // namespace
