// GoogleTest comes before Xlib, whose macros (None, Bool, ...) it would not survive.
#include "x_server.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <functional>
#include <future>
#include <thread>
#include <variant>

#include "capture/watcher.h"
#include "image/image.h"
#include "scripted_owner.h"

namespace {

using namespace std::chrono_literals;
using platform::ReadFailure;
using testing_support::eventually;
using testing_support::OwnerScript;
using testing_support::Process;
using testing_support::run;
using testing_support::ScriptedOwner;

// The capture watcher's own text limit; a read of a larger text returns kTextLimit + 1 bytes, as
// the limit test below expects.
constexpr std::size_t kTextLimit = capture::kMaxTextBytes;

class X11Clipboard : public testing_support::XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    clipboard_ = linux_backend::create_x11_clipboard();
  }
  void TearDown() override {
    clipboard_.reset();
    XServerTest::TearDown();
  }

  // Waits until the reader has seen a new owner since `before`.
  bool owner_changed_since(std::uint32_t before) {
    // sequence_number moves when the reader notices a new owner; eventually keeps re-checking and
    // gives false if it never moved.
    return eventually([&] { return clipboard_->sequence_number() != before; });
  }

  // Another program (xclip) copies `text`; nothing unless the reader saw it take the clipboard.
  std::optional<Process> copy_elsewhere(const std::string& text) {
    const std::uint32_t before = clipboard_->sequence_number();
    // With -quiet, xclip stays in the foreground and serves the clipboard until another program
    // takes it over; the kept Process is what keeps it alive.
    auto xclip = Process::spawn({.args = {"xclip", "-quiet", "-selection", "clipboard", "-i"},
                                 .stdin_data = text,
                                 .discard_stderr = true});
    // Nothing is returned when xclip could not be started or the reader never saw the new owner,
    // so callers can ASSERT on the result.
    if (!xclip || !owner_changed_since(before)) return std::nullopt;
    return std::optional<Process>(std::move(*xclip));
  }

  std::string xclip_out(const std::string& target) {
    // Asks the current owner for one target through a separate xclip run and gives what it
    // printed.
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
  // At 3 MiB, the text is far larger than one request, so both our sending and xclip's reading
  // take the incremental path.
  std::string large(3 * 1024 * 1024, 'x');  // several times the request size: INCR both ways
  // A letter every 4096 bytes makes a misplaced or repeated chunk change the text; at i = 4096,
  // 4096 % 26 is 14, so that byte is 'o'.
  for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i % 26);
  for (const std::string& text : {std::string("plain words"), std::string("ünï cødé ✓"), large}) {
    SCOPED_TRACE(text.size());
    const std::uint32_t before = clipboard_->sequence_number();
    ASSERT_TRUE(clipboard_->write_text(text));
    ASSERT_TRUE(owner_changed_since(before));

    // The limit is the text's exact size, so a full read-back fits without truncation.
    auto read = clipboard_->read_text(text.size());
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
    EXPECT_EQ(std::get<std::string>(read), text);
    EXPECT_EQ(xclip_out("UTF8_STRING"), text);
    // An owned text offers no image target, so the image read finds nothing available.
    EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_image()), ReadFailure::NotAvailable);
  }
  const std::string targets = xclip_out("TARGETS");
  for (const char* target : {"TARGETS", "UTF8_STRING", "STRING"}) {
    EXPECT_NE(targets.find(target), std::string::npos) << targets;
  }
  // GTK would take this one first and change CRLF line ends to LF.
  EXPECT_EQ(targets.find("text/plain;charset=utf-8"), std::string::npos) << targets;
  ASSERT_TRUE(clipboard_->write_text("café ✓"));
  // STRING is Latin-1: é becomes the single byte 0xE9, and ✓, which Latin-1 lacks, becomes '?'.
  EXPECT_EQ(xclip_out("STRING"), "caf\xE9 ?");  // Latin-1, with what it lacks replaced
}

TEST_F(X11Clipboard, OwnImageReadsBackAsPngAndOtherProgramsGetABitmap) {
  image::RgbaImage img{3, 2, {}};
  // The image is 3 by 2 pixels of 4 bytes each, so 24 values, 0 to 230 in steps of 10, all fitting
  // in a byte.
  for (std::uint8_t i = 0; i < 24; ++i) img.rgba.push_back(static_cast<std::uint8_t>(i * 10));
  const auto png = image::encode_png(img);
  ASSERT_TRUE(png);
  const std::uint32_t before = clipboard_->sequence_number();
  auto written = clipboard_->write_image(img);
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(owner_changed_since(before));

  auto read = clipboard_->read_image();
  ASSERT_TRUE(std::holds_alternative<platform::ClipboardImageData>(read)) << describe(read);
  const auto& data = std::get<platform::ClipboardImageData>(read);
  EXPECT_EQ(data.format, platform::ClipboardImageData::Format::Png);
  // The reader hands back exactly the PNG that encode_png makes for the same pixels.
  EXPECT_EQ(data.bytes, *png);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_text(kTextLimit)), ReadFailure::NotAvailable);

  // Other programs asking for image/bmp get a bitmap whose decoded pixels match the original RGBA
  // bytes.
  const std::string bmp = xclip_out("image/bmp");
  auto decoded = image::decode_bmp_file(
      std::span(reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size()));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->rgba, img.rgba);
}

TEST_F(X11Clipboard, TextCopiedByAnotherProgramIsReadAndTakingItBackWorks) {
  // xclip now owns the clipboard; its process must stay alive until the end, since its exit is
  // checked below.
  auto xclip = copy_elsewhere("copied elsewhere\n");
  ASSERT_TRUE(xclip);
  auto read = clipboard_->read_text(kTextLimit);
  ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
  EXPECT_EQ(std::get<std::string>(read), "copied elsewhere\n");

  const std::uint32_t before = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_->write_text("ours again"));
  ASSERT_TRUE(owner_changed_since(before));
  EXPECT_EQ(std::get<std::string>(clipboard_->read_text(kTextLimit)), "ours again");
  EXPECT_TRUE(xclip->wait_exit(5s).has_value());  // it lost the clipboard and left
}

// Another client on the same server that takes CLIPBOARD and lets go of it on request.
class OtherClient {
 public:
  // The client opens its own connection, so its ownership changes reach the reader as those of a
  // separate program; the 1x1 window exists only to own the selection.
  OtherClient() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  }
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool usable() const { return display_ != nullptr; }
  // Both owner changes are done at the server when this returns.
  void take_and_release() {
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
    // XSync waits until the server has handled both requests, so the change and the release have
    // both happened when this returns.
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_ = 0;
  Atom clipboard_ = 0;
};

// The watcher's wait between copies ends at once when the count already moved on, also when the
// change that moved it was read from the server but not yet looked at; else it ends when another
// program takes the clipboard. The count differs as soon as the wait is over.
TEST_F(X11Clipboard, TheWaitForAChangeEndsOnceTheOwnerChanged) {
  OtherClient other;
  ASSERT_TRUE(other.usable());
  // before_wait runs before the waiter thread starts, and during_wait runs after the thread has
  // started.
  struct Row {
    const char* situation;
    std::function<void()> before_wait;
    std::function<void()> during_wait;
  };
  const auto nothing = [] {};
  const Row rows[] = {
      {"the change was seen before",
       [&] {
         // Asking for the count makes the reader take in the change before the wait starts.
         other.take_and_release();
         (void)clipboard_->sequence_number();
       },
       nothing},
      // Finding no owner is a round trip: the notifications come in with its answer and wait in
      // the reader's queue, where no poll(2) of the connection would see them.
      {"the change waits in the reader's queue",
       [&] {
         other.take_and_release();
         EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_text(kTextLimit)),
                   ReadFailure::NotAvailable);
       },
       nothing},
      {"another program takes the clipboard during the wait", nothing,
       [&] { other.take_and_release(); }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    const std::uint32_t before = clipboard_->sequence_number();
    row.before_wait();
    // The reader is used by one thread at a time: the waiter's until it is joined.
    std::promise<void> waiting;
    std::promise<std::uint32_t> after;
    bool reported = false;
    // The waiting promise only shows that the thread has started. A change made before
    // wait_for_change is entered is still caught, because the count has already moved on by then.
    std::thread waiter([&] {
      waiting.set_value();
      reported = clipboard_->wait_for_change(before);
      after.set_value(clipboard_->sequence_number());
    });
    waiting.get_future().wait();
    row.during_wait();
    auto count = after.get_future();
    // The wait is bounded at 10 seconds. On a timeout, one more owner change is made so the
    // blocked wait ends and join does not hang.
    if (count.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the wait did not end";
      other.take_and_release();  // so that the thread can be joined
      waiter.join();
      continue;
    }
    waiter.join();
    // The count read right after the wait already differs from the one taken before the row's
    // action.
    EXPECT_NE(count.get(), before);
    EXPECT_TRUE(reported) << "the change is the server's report, so the watcher reads soon";
  }
}

TEST_F(X11Clipboard, NoOwnerIsNotAvailableAndASilentOwnerIsBusy) {
  // With no owner at all, both kinds of read report NotAvailable rather than Busy.
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_text(kTextLimit)), ReadFailure::NotAvailable);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_image()), ReadFailure::NotAvailable);

  // An owner that never answers a request.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  // This connection never handles its events, so the reader's selection requests go unanswered
  // until its deadline.
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_text(kTextLimit)), ReadFailure::Busy);
  EXPECT_EQ(std::get<ReadFailure>(clipboard_->read_image()), ReadFailure::Busy);
  // Closing the connection destroys its window, and the server then drops its ownership.
  XCloseDisplay(display);
}

// --- Owners that answer slowly, never, too much, or in Latin-1 ----------------------------------

const std::vector<std::string> kTextTargets = {"TARGETS", "UTF8_STRING"};

TEST_F(X11Clipboard, AnOwnerTooSlowOrSilentEndsTheReadAsBusyAndTheNextOwnerIsRead) {
  struct Case {
    const char* name;
    OwnerScript script;
    bool image;
  };
  // Sixty one-byte chunks spaced 0.9 s apart take about 54 s, which is past the read's deadline.
  // The third owner never answers at all.
  const std::vector<Case> cases = {
      {"text by INCR, one byte every 0.9 s",
       {.targets = kTextTargets,
        .target = "UTF8_STRING",
        .data = std::string(60, 's'),
        .chunk_bytes = 1,
        .chunk_delay = 900ms},
       false},
      {"image by INCR, one byte every 0.9 s",
       {.targets = {"TARGETS", "image/png"},
        .target = "image/png",
        .data = std::string(60, 'p'),
        .chunk_bytes = 1,
        .chunk_delay = 900ms},
       true},
      {"an owner that answers nothing",
       {.targets = {}, .target = "UTF8_STRING", .data = "unsaid", .answers = false},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t before = clipboard_->sequence_number();
    ScriptedOwner owner(c.script);
    ASSERT_TRUE(owner_changed_since(before));
    if (c.image) {
      auto read = clipboard_->read_image();
      EXPECT_EQ(describe(read), "Busy");
    } else {
      auto read = clipboard_->read_text(kTextLimit);
      EXPECT_EQ(describe(read), "Busy");
    }

    // After a Busy read, the next owner must still read normally, so an abandoned transfer leaves
    // nothing behind that spoils the next read.
    auto xclip = copy_elsewhere("the next owner");
    ASSERT_TRUE(xclip);
    auto next = clipboard_->read_text(kTextLimit);
    ASSERT_TRUE(std::holds_alternative<std::string>(next)) << describe(next);
    EXPECT_EQ(std::get<std::string>(next), "the next owner");
  }
}

TEST_F(X11Clipboard, AnOwnerChangeDuringTheReadEndsItAsBusy) {
  // This owner waits and takes the clipboard only when the first owner's after_chunk callback
  // calls take_clipboard.
  ScriptedOwner next({.targets = kTextTargets, .target = "UTF8_STRING", .data = "the new owner's"},
                     false);
  const std::uint32_t before = clipboard_->sequence_number();
  // 24 chunks, 1.2 s in all (within the read's deadline); after the first, another program
  // takes the clipboard over.
  ScriptedOwner first({.targets = kTextTargets,
                       .target = "UTF8_STRING",
                       .data = std::string(96, 'o'),
                       .chunk_bytes = 4,
                       .chunk_delay = 50ms,
                       .after_chunk = [&next](int sent) {
                         // sent counts the chunks sent so far, so the takeover follows the first
                         // chunk.
                         if (sent == 1) next.take_clipboard();
                       }});
  ASSERT_TRUE(owner_changed_since(before));
  auto read = clipboard_->read_text(kTextLimit);
  EXPECT_EQ(describe(read), "Busy");
  // 96 bytes in 4-byte chunks make 24 chunks in all.
  EXPECT_LT(first.chunks_sent(), 25);  // the old transfer was left unfinished

  auto again = clipboard_->read_text(kTextLimit);
  ASSERT_TRUE(std::holds_alternative<std::string>(again)) << describe(again);
  EXPECT_EQ(std::get<std::string>(again), "the new owner's");
}

TEST_F(X11Clipboard, ATextOverTheLimitIsReadOnlyJustPastIt) {
  // 8 << 20 is 8 MiB. There is a letter every 1000 bytes: at i = 27000, 27 % 26 is 1, so that byte
  // is 'b'.
  std::string huge(8 << 20, 'h');
  for (std::size_t i = 0; i < huge.size(); i += 1000)
    huge[i] = static_cast<char>('a' + i / 1000 % 26);
  const std::size_t chunk = 256 * 1024;
  struct Case {
    const char* name;
    OwnerScript script;
    std::string expected;
  };
  // Every over-limit case reads kTextLimit + 1 bytes. This holds even when the transfer announces
  // only 10 bytes, so the announced size sets no bound on the read. Text of exactly the limit is
  // read whole.
  const std::vector<Case> cases = {
      {"8 MiB in one property",
       {.targets = kTextTargets, .target = "UTF8_STRING", .data = huge},
       huge.substr(0, kTextLimit + 1)},
      {"8 MiB by INCR",
       {.targets = kTextTargets, .target = "UTF8_STRING", .data = huge, .chunk_bytes = chunk},
       huge.substr(0, kTextLimit + 1)},
      {"8 MiB by INCR, announced as 10 bytes",
       {.targets = kTextTargets,
        .target = "UTF8_STRING",
        .data = huge,
        .chunk_bytes = chunk,
        .announced_size = 10},
       huge.substr(0, kTextLimit + 1)},
      {"exactly the limit by INCR",
       {.targets = kTextTargets,
        .target = "UTF8_STRING",
        .data = huge.substr(0, kTextLimit),
        .chunk_bytes = chunk},
       huge.substr(0, kTextLimit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t before = clipboard_->sequence_number();
    ScriptedOwner owner(c.script);
    ASSERT_TRUE(owner_changed_since(before));
    auto read = clipboard_->read_text(kTextLimit);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
    EXPECT_EQ(std::get<std::string>(read).size(), c.expected.size());
    EXPECT_TRUE(std::get<std::string>(read) == c.expected);
    // No more chunks than the limit needs: the rest of the transfer was never asked for.
    EXPECT_LE(owner.chunks_sent(), static_cast<int>(kTextLimit / chunk) + 2);
  }
}

TEST_F(X11Clipboard, AnImageTransferLargerThanAnyDecodableImageIsRefusedAtOnce) {
  const std::uint32_t before = clipboard_->sequence_number();
  // The announced size, 300 MiB, is refused before any data is asked for; the refusal shows as
  // Failed with no chunk sent.
  ScriptedOwner owner({.targets = {"TARGETS", "image/png"},
                       .target = "image/png",
                       .data = std::string(1000, 'p'),
                       .chunk_bytes = 100,
                       .announced_size = 300l << 20});
  ASSERT_TRUE(owner_changed_since(before));
  EXPECT_EQ(describe(clipboard_->read_image()), "Failed");
  EXPECT_EQ(owner.chunks_sent(), 0);
}

TEST_F(X11Clipboard, AnOwnerOfferingOnlyLatinOneTextIsReadAsUtf8) {
  // Each of the three high bytes becomes a two-byte UTF-8 character: é, © and ÿ.
  const std::string latin1 = "caf\xE9 \xA9 \xFF\n";
  // An empty target list means the owner refuses TARGETS, so the reader has to ask for STRING
  // without seeing it listed.
  for (const auto& targets :
       {std::vector<std::string>{"TARGETS", "STRING"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(targets.empty() ? "TARGETS refused" : "TARGETS lists STRING only");
    const std::uint32_t before = clipboard_->sequence_number();
    ScriptedOwner owner({.targets = targets, .target = "STRING", .data = latin1});
    ASSERT_TRUE(owner_changed_since(before));
    auto read = clipboard_->read_text(kTextLimit);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
    EXPECT_EQ(std::get<std::string>(read), "caf\u00E9 \u00A9 \u00FF\n");
  }
}

TEST_F(X11Clipboard, AnOwnerOfferingOnlyTextOrTextPlainIsReadByTheTypeItAnswersWith) {
  struct Case {
    const char* target;
    const char* answer_type;
    std::string data;
    std::string read;
  };
  // The owner is asked for TEXT or text/plain, but each answer carries its own type, and that type
  // decides the decoding. A STRING answer is decoded as Latin-1, and a COMPOUND_TEXT answer by its
  // escape sequences.
  const Case cases[] = {
      {"TEXT", "UTF8_STRING", "caf\u00E9 \u263A", "caf\u00E9 \u263A"},
      {"TEXT", "STRING", "caf\xE9 \xA9", "caf\u00E9 \u00A9"},
      {"TEXT", "COMPOUND_TEXT", "caf\xE9 \x1B%G\xE2\x98\xBA\x1B%@", "caf\u00E9 \u263A"},
      {"text/plain", "text/plain", "plain \u00E9", "plain \u00E9"},
      {"text/plain", "STRING", "caf\xE9", "caf\u00E9"},
  };
  for (const Case& c : cases) {
    // Each case runs twice: once with the target listed in TARGETS, and once with TARGETS refused.
    for (bool listed : {true, false}) {
      SCOPED_TRACE(std::string(c.target) + " answered as " + c.answer_type +
                   (listed ? "" : ", TARGETS refused"));
      const std::uint32_t before = clipboard_->sequence_number();
      ScriptedOwner owner({.targets = listed ? std::vector<std::string>{"TARGETS", c.target}
                                             : std::vector<std::string>{},
                           .target = c.target,
                           .data = c.data,
                           .answer_type = c.answer_type});
      ASSERT_TRUE(owner_changed_since(before));
      auto read = clipboard_->read_text(kTextLimit);
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << describe(read);
      EXPECT_EQ(std::get<std::string>(read), c.read);
    }
  }

  // Compound text in a character set that is not decoded is not taken as text at all.
  const std::uint32_t before = clipboard_->sequence_number();
  ScriptedOwner owner({.targets = {"TARGETS", "TEXT"},
                       .target = "TEXT",
                       .data = "\x1B$(B\x30\x21",
                       .answer_type = "COMPOUND_TEXT"});
  ASSERT_TRUE(owner_changed_since(before));
  auto read = clipboard_->read_text(kTextLimit);
  ASSERT_TRUE(std::holds_alternative<platform::ReadFailure>(read)) << describe(read);
  // The owner did answer, so the result is Failed rather than Busy or NotAvailable.
  EXPECT_EQ(std::get<platform::ReadFailure>(read), platform::ReadFailure::Failed);
}

}  // namespace
