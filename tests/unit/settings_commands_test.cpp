#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/test_app.h"

namespace {

// The commands print the record's members in this fixed order, and record() builds the same shape
// with the limit, login flag and theme filled in.
const std::string kDefaults =
    R"({"historyLimit":500,"launchAtLogin":false,"theme":"system","pasteOnSelect":true,"captureImages":true})";

std::string record(std::uint32_t limit, bool login = false, std::string_view theme = "system") {
  return "{\"historyLimit\":" + std::to_string(limit) +
         ",\"launchAtLogin\":" + (login ? "true" : "false") + ",\"theme\":\"" + std::string(theme) +
         "\",\"pasteOnSelect\":true,\"captureImages\":true}";
}

class SettingsCommands : public ::testing::Test {
 protected:
  fakes::TestApp t;

  std::optional<fakes::Answer> save(std::string_view settings_json) {
    return t.invoke("save_settings", "{\"settings\":" + std::string(settings_json) + "}");
  }
  std::optional<std::string> stored() {
    return t.text("SELECT value FROM settings WHERE key = 'settings'");
  }
  std::string current() { return fakes::json_of(t.invoke("get_settings").value()); }
};

TEST_F(SettingsCommands, GetSettingsAnswersTheCurrentRecord) {
  EXPECT_EQ(current(), kDefaults);
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM settings"), 0);
}

TEST_F(SettingsCommands, TheLimitIsClampedToFiftyThroughTenThousand) {
  // Limits below 50 rise to 50 and limits above 10000 fall to 10000; 4294967295, the largest
  // uint32, is clamped too.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 50},      {10, 50},       {50, 50},       {51, 51},
      {9999, 9999}, {10000, 10000}, {20000, 10000}, {4294967295u, 10000}};
  for (auto [given, kept] : cases) {
    auto answer = save(record(given));
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::json_of(*answer), record(kept)) << given;
    EXPECT_EQ(stored(), record(kept)) << given;
    EXPECT_EQ(current(), record(kept)) << given;
  }
  // Each of the eight saves emits one event, even when the clamped value equals the previous one.
  EXPECT_EQ(t.backend.count("clips://changed"), 8);
}

TEST_F(SettingsCommands, UnreadableRecordsAreRefusedAndNothingIsStored) {
  for (const char* bad :
       {R"({"historyLimit":-1})", R"({"historyLimit":2.5})", R"({"historyLimit":"500"})",
        R"({"historyLimit":null})", R"([500,false,"system",true,true,1])", "null"}) {
    auto answer = save(bad);
    ASSERT_TRUE(answer);
    const std::string error = fakes::error_of(*answer);
    // A refusal starts with a fixed prefix naming the argument and the command, followed by
    // exactly the text settings_from_json gives for the same value.
    EXPECT_EQ(error.rfind("invalid args `settings` for command `save_settings`: ", 0), 0u) << error;
    auto value = json::parse(bad).value();
    EXPECT_EQ(error.substr(error.find(": ") + 2), store::settings_from_json(value).error()) << bad;
  }
  // Refused records are turned away before the login step, so the entry is never touched.
  EXPECT_FALSE(stored());
  EXPECT_TRUE(t.backend.events().empty());
  EXPECT_TRUE(t.backend.login.calls.empty());
}

TEST_F(SettingsCommands, OtherFormsAreAcceptedAsTheReaderAllows) {
  // A five-element array is read by position, while the six-element one above is refused. An
  // object may leave out members, which take their defaults, and may carry unknown ones; an empty
  // theme is kept as is.
  EXPECT_EQ(fakes::json_of(save(R"([120,false,"dark",true,true])").value()),
            record(120, false, "dark"));
  EXPECT_EQ(fakes::json_of(save(R"({"theme":"","unknown":[1,2]})").value()),
            record(500, false, ""));
  EXPECT_EQ(stored(), record(500, false, ""));

  // launchAtLogin defaults to false, so saving "{}" while the entry exists disables it.
  t.backend.login.entry = true;
  EXPECT_EQ(fakes::json_of(save("{}").value()), kDefaults);
  EXPECT_FALSE(t.backend.login.entry);
}

TEST_F(SettingsCommands, TheLoginEntryFollowsTheWantedValueAgainstItsActualState) {
  struct Case {
    std::optional<bool> entry;  // none: the check fails
    bool wanted;
    std::vector<std::string> calls;
  };
  // The entry is changed only when it differs from the wanted value. A failed check is treated as
  // no entry, so wanting it enables it and not wanting it does nothing.
  const Case cases[] = {
      {false, false, {}},
      {true, true, {}},
      {true, false, {"disable"}},
      {false, true, {"enable"}},
      {std::nullopt, true, {"enable"}},
      {std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    fakes::TestApp app;
    if (c.entry) {
      app.backend.login.entry = *c.entry;
    } else {
      app.backend.login.check_failure = "cannot read the entry";
    }
    auto answer = app.invoke("save_settings", "{\"settings\":" + record(500, c.wanted) + "}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::json_of(*answer), record(500, c.wanted));
    EXPECT_EQ(app.backend.login.calls, c.calls) << "wanted " << c.wanted;
  }
}

TEST_F(SettingsCommands, AFailingLoginEntryFailsTheSaveAndChangesNothing) {
  // Both an enable failure and a disable failure become the save's error.
  t.backend.login.enable_failure = "Access is denied. (os error 5)";
  auto answer = save(record(100, true));
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::error_of(*answer), "Access is denied. (os error 5)");

  t.backend.login.entry = true;
  t.backend.login.disable_failure = "entry locked";
  EXPECT_EQ(fakes::error_of(save(record(100, false)).value()), "entry locked");

  EXPECT_FALSE(stored());
  EXPECT_EQ(current(), kDefaults);
  EXPECT_TRUE(t.backend.events().empty());
}

TEST_F(SettingsCommands, AFailedStoreOrPruneKeepsTheOldRecordAndSendsNothing) {
  // The trigger lets the settings row be stored but makes the prune's delete fail.
  t.exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON clips BEGIN SELECT RAISE(FAIL, 'prune refused'); "
      "END");
  for (int i = 0; i < 60; ++i) t.add_clip("c" + std::to_string(i), i);
  EXPECT_EQ(fakes::error_of(save(record(50)).value()), "prune refused");
  EXPECT_EQ(stored(), record(50));  // the row was stored before the pruning failed
  EXPECT_EQ(current(), kDefaults);

  // With the table gone the store step itself fails, and the answer is the database's own text.
  t.exec("DROP TABLE settings");
  EXPECT_EQ(fakes::error_of(save(record(70)).value()), "no such table: settings");
  EXPECT_EQ(current(), kDefaults);
  EXPECT_TRUE(t.backend.events().empty());
}

// There are 61 unpinned clips used at times 0 to 60, and the limit is 50. The 11 oldest (times 0
// through 10) are removed, which leaves a minimum of 11 and deletes the image file of the time-0
// clip. The pinned clip at time -5 is kept although it is the oldest.
TEST_F(SettingsCommands, LoweringTheLimitPrunesTheOldestUnpinnedClipsAndTheirFiles) {
  const std::filesystem::path oldest = t.images_dir() / "oldest.png";
  std::ofstream(oldest) << "png";
  t.add_clip("", 0, false, oldest.string());
  for (int i = 1; i <= 60; ++i) t.add_clip("c" + std::to_string(i), i);
  t.add_clip("pinned and old", -5, true);

  ASSERT_TRUE(save(record(50)));
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE pinned = 0"), 50);
  EXPECT_EQ(t.integer("SELECT MIN(last_used_at) FROM clips WHERE pinned = 0"), 11);
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE pinned = 1"), 1);
  EXPECT_FALSE(std::filesystem::exists(oldest));
  EXPECT_EQ(t.backend.count("clips://changed"), 1);
}

}  // namespace
