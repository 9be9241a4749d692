// GoogleTest comes before Xlib, whose macros (None, Bool, ...) it would not survive.
#include "x_server.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <variant>

#include "image/image.h"

namespace {

using namespace std::chrono_literals;
using platform::ReadFailure;
using testing_support::eventually;
using testing_support::Process;
using testing_support::run;

class X11Clipboard : public testing_support::XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    clipboard_ = linux_platform::create_x11_clipboard();
  }
  void TearDown() override {
    clipboard_.reset();
    XServerTest::TearDown();
  }

  // Waits until the reader has seen a new owner since `before`.
  bool owner_changed_since(std::uint32_t before) {
    return eventually([&] { return clipboard_->sequence_number() != before; });
  }

  std::string xclip_out(const std::string& target) {
    return run({.args = {"xclip", "-o", "-selection", "clipboard", "-t", target}}).out;
  }

  std::unique_ptr<platform::Clipboard> clipboard_;
};

template <class T>
std::string describe(const platform::ClipboardRead<T>& read) {
  if (std::holds_alternative<T>(read)) return "content";
  switch (std::get<ReadFailure>(read)) {
    case ReadFailure::Busy:
      return "Busy";
    case ReadFailure::NotAvailable:
      return "NotAvailable";
    case ReadFailure::Failed:
      return "Failed";
  }
  return "?";
}

TEST_F(X11Clipboard, OwnTextsReadBackHereAndInOtherPrograms) {
  std::string large(3 * 1024 * 1024, 'x');  // several times the request size: INCR both ways
  for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i % 26);
  for (const std::string& text : {std::string("plain words"), std::string("ünï cødé ✓"), large}) {
    SCOPED_TRACE(text.size());
    const std::uint32_t before = clipboard_->sequence_number();
    ASSERT_TRUE(clipboard_->write_text(text));
    ASSERT_TRUE(owner_changed_since(before));

    auto read = clipboard_->read_text();
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
    EXPECT_EQ(std::get<std::string>(read), text);
    EXPECT_EQ(xclip_out("UTF8_STRING"), text);
    EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_image()), ReadFailure::NotAvailable);
  }
  const std::string targets = xclip_out("TARGETS");
  for (const char* target : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
    EXPECT_NE(targets.find(target), std::string::npos) << targets;
  }
  ASSERT_TRUE(clipboard_->write_text("café ✓"));
  EXPECT_EQ(xclip_out("STRING"), "caf\xE9 ?");  // Latin-1, with what it lacks replaced
}

TEST_F(X11Clipboard, OwnImageReadsBackAsPngAndOtherProgramsGetABitmap) {
  image::RgbaImage img{3, 2, {}};
  for (std::uint8_t i = 0; i < 24; ++i) img.rgba.push_back(static_cast<std::uint8_t>(i * 10));
  const auto png = image::encode_png(img);
  ASSERT_TRUE(png);
  const std::uint32_t before = clipboard_->sequence_number();
  auto written = clipboard_->write_image(*png, image::encode_dibv5(img));
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(owner_changed_since(before));

  auto read = clipboard_->read_image();
  ASSERT_TRUE(std::holds_alternative<platform::ClipboardImageData>(read)) << describe(read);
  const auto& data = std::get<platform::ClipboardImageData>(read);
  EXPECT_EQ(data.format, platform::ClipboardImageData::Format::Png);
  EXPECT_EQ(data.bytes, *png);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_text()), ReadFailure::NotAvailable);

  const std::string bmp = xclip_out("image/bmp");
  auto decoded = image::decode_bmp_file(
      std::span(reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size()));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->rgba, img.rgba);
}

TEST_F(X11Clipboard, TextCopiedByAnotherProgramIsReadAndTakingItBackWorks) {
  std::uint32_t before = clipboard_->sequence_number();
  auto xclip = Process::spawn({.args = {"xclip", "-quiet", "-selection", "clipboard", "-i"},
                               .stdin_data = "copied elsewhere\n",
                               .discard_stderr = true});
  ASSERT_TRUE(xclip) << xclip.error();
  ASSERT_TRUE(owner_changed_since(before));
  auto read = clipboard_->read_text();
  ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
  EXPECT_EQ(std::get<std::string>(read), "copied elsewhere\n");

  before = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_->write_text("ours again"));
  ASSERT_TRUE(owner_changed_since(before));
  EXPECT_EQ(std::get<std::string>(clipboard_->read_text()), "ours again");
  EXPECT_TRUE(xclip->wait_exit(5s).has_value());  // it lost the clipboard and left
}

TEST_F(X11Clipboard, NoOwnerIsNotAvailableAndASilentOwnerIsBusy) {
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_text()), ReadFailure::NotAvailable);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_image()), ReadFailure::NotAvailable);

  // An owner that never answers a request.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_text()), ReadFailure::Busy);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_image()), ReadFailure::Busy);
  XCloseDisplay(display);
}

}  // namespace
