// GoogleTest comes before Xlib, whose macros (None, Bool, ...) it would not survive.
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::Process;
using testing_support::run;

class PrimarySelection : public testing_support::XServerTest {};

std::string primary_text() {
  return run({.args = {"xclip", "-o", "-selection", "primary", "-t", "UTF8_STRING"},
              .discard_stderr = true})
      .out;
}

// Terminals paste PRIMARY with Shift+Insert, so the paste into one offers the clip there too; the
// offer ends with the clipboard's, and a later write does not carry it along.
TEST_F(PrimarySelection, OurWriteIsOfferedAsPrimaryOnRequestUntilTheClipboardPassesOn) {
  auto clipboard = linux_backend::create_x11_clipboard();
  EXPECT_FALSE(clipboard->offer_as_primary());  // nothing of ours to offer

  const std::string text = "ünï line\r\nnext";
  ASSERT_TRUE(clipboard->write_text(text));
  EXPECT_EQ(primary_text(), "");
  ASSERT_TRUE(clipboard->offer_as_primary());
  EXPECT_EQ(primary_text(), text);

  ASSERT_TRUE(clipboard->write_text("a later write"));
  EXPECT_EQ(primary_text(), "");

  ASSERT_TRUE(clipboard->offer_as_primary());
  auto other = Process::spawn({.args = {"xclip", "-quiet", "-selection", "clipboard", "-i"},
                               .stdin_data = "copied elsewhere",
                               .discard_stderr = true});
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(eventually([] { return primary_text().empty(); }));
  EXPECT_FALSE(clipboard->offer_as_primary());
}

}  // namespace
