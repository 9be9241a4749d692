/*
 * Maps a page command's name to one of seventeen commands, reads that command's arguments, runs
 * it, and answers the request with an error, JSON, bytes or null. dispatch_command matches the
 * name first; an unknown name returns false without touching the request's resolver. A known name
 * goes to run_command. Its switch reads each argument in turn and stops at the first refusal. The
 * single reply it returns is then resolved once.
 */
#include "commands/dispatch.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "commands/command_arguments.h"
#include "commands/history.h"
#include "commands/pause.h"
#include "commands/reuse.h"
#include "commands/settings_commands.h"
#include "commands/snippet_commands.h"
#include "host/app.h"
#include "os/fatal.h"
#include "state/app_state.h"
#include "window/window_control.h"

namespace commands {
namespace {

// One value per known page name; the length tables below map names to these.
enum class Command {
  UseClip,
  GetClip,
  QuitApp,
  ListClips,
  TogglePin,
  GetPaused,
  SetPaused,
  DeleteClip,
  UseSnippet,
  HideWindow,
  SaveSnippet,
  GetSettings,
  ClearHistory,
  ListSnippets,
  SaveSettings,
  GetClipImage,
  DeleteSnippet,
};

// A name paired with its command; text views a string literal, so the tables own no storage of
// their own.
struct Name {
  std::string_view text;
  Command command;
};

// Candidates by length, compared in this order.
constexpr std::array<Name, 3> kLength8 = {{{"use_clip", Command::UseClip},
                                           {"get_clip", Command::GetClip},
                                           {"quit_app", Command::QuitApp}}};
// Every name in a table has exactly that table's length, which is what lets match_command pick the
// table by size alone. A new command name must go in the table of its length, and a length with no
// table needs its own case in the switch.
constexpr std::array<Name, 4> kLength10 = {{{"list_clips", Command::ListClips},
                                            {"toggle_pin", Command::TogglePin},
                                            {"get_paused", Command::GetPaused},
                                            {"set_paused", Command::SetPaused}}};
constexpr std::array<Name, 3> kLength11 = {{{"delete_clip", Command::DeleteClip},
                                            {"use_snippet", Command::UseSnippet},
                                            {"hide_window", Command::HideWindow}}};
constexpr std::array<Name, 2> kLength12 = {
    {{"save_snippet", Command::SaveSnippet}, {"get_settings", Command::GetSettings}}};
constexpr std::array<Name, 3> kLength13 = {{{"clear_history", Command::ClearHistory},
                                            {"list_snippets", Command::ListSnippets},
                                            {"save_settings", Command::SaveSettings}}};
constexpr std::array<Name, 2> kLength14 = {
    {{"get_clip_image", Command::GetClipImage}, {"delete_snippet", Command::DeleteSnippet}}};

// For example, "toggle_pin" has 10 characters, so kLength10 is searched and it matches on the
// second comparison. "use_clips" has 9 characters, hits the default case and gives none without a
// single comparison.
std::optional<Command> match_command(std::string_view name) {
  std::span<const Name> candidates;
  switch (name.size()) {
    case 8:
      candidates = kLength8;
      break;
    case 10:
      candidates = kLength10;
      break;
    case 11:
      candidates = kLength11;
      break;
    case 12:
      candidates = kLength12;
      break;
    case 13:
      candidates = kLength13;
      break;
    case 14:
      candidates = kLength14;
      break;
    default:
      return std::nullopt;
  }
  // An exact, case-sensitive comparison; the order within a table only sets how many comparisons a
  // match costs.
  for (const Name& candidate : candidates) {
    if (candidate.text == name) return candidate.command;
  }
  return std::nullopt;
}

// Reply builders: a JSON reply carries text that is already JSON, so null and the flags are
// written as the literal words.
host::Reply error_reply(std::string text) { return host::ErrorReply{std::move(text)}; }
host::Reply json_reply(std::string text) { return host::JsonReply{std::move(text)}; }
host::Reply null_reply() { return json_reply("null"); }
host::Reply flag_reply(bool value) { return json_reply(value ? "true" : "false"); }

// Commands that give nothing back answer null on success and their error text otherwise.
host::Reply void_reply(const std::expected<void, std::string>& outcome) {
  return outcome ? null_reply() : error_reply(outcome.error());
}

// Takes the command's values in the order of its row of the command table; the first value that
// cannot be had is the reply and the body does not run.
host::Reply run_command(Command command, host::App& app, const host::InvokeRequest& request) {
  // The argument reader is built once from the body; each case then asks only for the keys it
  // needs, by name.
  const std::string_view name = request.command;
  const commands::Arguments args(name, request.body);
  // try_get gives null when no AppState is registered. Every case that uses the state checks it
  // before reading any argument, so a missing state is the refusal the page sees first.
  AppState* state = app.states().try_get<AppState>();
  // Built up front for every command, including those that never reply with it.
  const std::string no_state = commands::state_missing_text(name);

  switch (command) {
    // The order of the reads sets which refusal the page sees when several arguments are wrong:
    // query, then filter, then limit. A missing or null limit passes as none.
    case Command::ListClips: {
      if (!state) return error_reply(no_state);
      auto query = args.text("query");
      if (!query) return error_reply(query.error());
      auto filter = args.text("filter");
      if (!filter) return error_reply(filter.error());
      auto limit = args.optional_u32("limit");
      if (!limit) return error_reply(limit.error());
      auto clips = commands::list_clips(*state, *query, *filter, *limit);
      if (!clips) return error_reply(clips.error());
      return json_reply(store::clip_list_json(std::move(*clips)));
    }
    case Command::GetClip: {
      if (!state) return error_reply(no_state);
      auto id = args.i64("id");
      if (!id) return error_reply(id.error());
      auto clip = commands::get_clip(*state, *id);
      if (!clip) return error_reply(clip.error());
      return json_reply(store::clip_json(*clip));
    }
    // The PNG file's bytes go back as a bytes reply rather than as JSON.
    case Command::GetClipImage: {
      if (!state) return error_reply(no_state);
      auto id = args.i64("id");
      if (!id) return error_reply(id.error());
      auto bytes = commands::get_clip_image(*state, *id);
      if (!bytes) return error_reply(bytes.error());
      return host::BytesReply{std::move(*bytes)};
    }
    case Command::UseClip: {
      if (!state) return error_reply(no_state);
      auto id = args.i64("id");
      if (!id) return error_reply(id.error());
      auto paste = args.boolean("paste");
      if (!paste) return error_reply(paste.error());
      return void_reply(commands::use_clip(app, *state, *id, *paste));
    }
    // Replies with the pinned flag as read back after flipping it, written as true or false.
    case Command::TogglePin: {
      if (!state) return error_reply(no_state);
      auto id = args.i64("id");
      if (!id) return error_reply(id.error());
      auto pinned = commands::toggle_pin(app, *state, *id);
      if (!pinned) return error_reply(pinned.error());
      return flag_reply(*pinned);
    }
    case Command::DeleteClip: {
      if (!state) return error_reply(no_state);
      auto id = args.i64("id");
      if (!id) return error_reply(id.error());
      return void_reply(commands::delete_clip(app, *state, *id));
    }
    case Command::ClearHistory: {
      if (!state) return error_reply(no_state);
      return void_reply(commands::clear_history(app, *state));
    }
    case Command::ListSnippets: {
      if (!state) return error_reply(no_state);
      auto query = args.text("query");
      if (!query) return error_reply(query.error());
      auto snippets = commands::list_snippets(*state, *query);
      if (!snippets) return error_reply(snippets.error());
      return json_reply(store::snippet_list_json(*snippets));
    }
    case Command::SaveSnippet: {
      if (!state) return error_reply(no_state);
      auto input = args.snippet_input("input");
      if (!input) return error_reply(input.error());
      auto saved = commands::save_snippet(*state, *input);
      if (!saved) return error_reply(saved.error());
      return json_reply(store::snippet_json(*saved));
    }
    case Command::DeleteSnippet: {
      if (!state) return error_reply(no_state);
      auto id = args.i64("id");
      if (!id) return error_reply(id.error());
      return void_reply(commands::delete_snippet(*state, *id));
    }
    case Command::UseSnippet: {
      if (!state) return error_reply(no_state);
      auto id = args.i64("id");
      if (!id) return error_reply(id.error());
      auto paste = args.boolean("paste");
      if (!paste) return error_reply(paste.error());
      return void_reply(commands::use_snippet(app, *state, *id, *paste));
    }
    case Command::GetSettings: {
      if (!state) return error_reply(no_state);
      // get_settings returns the settings directly, so this case has no error path once the state
      // is there.
      return json_reply(store::settings_to_json(commands::get_settings(*state)));
    }
    case Command::SaveSettings: {
      if (!state) return error_reply(no_state);
      auto settings = args.settings("settings");
      if (!settings) return error_reply(settings.error());
      // The reply is built from the settings that save_settings returned, not from the input that
      // was sent.
      auto saved = commands::save_settings(app, *state, std::move(*settings));
      if (!saved) return error_reply(saved.error());
      return json_reply(store::settings_to_json(*saved));
    }
    case Command::GetPaused: {
      if (!state) return error_reply(no_state);
      return flag_reply(commands::get_paused(*state));
    }
    // This case takes no state: it reads its flag and hands it to set_paused with the app alone,
    // so it runs even when no AppState is registered.
    case Command::SetPaused: {
      auto paused = args.boolean("paused");
      if (!paused) return error_reply(paused.error());
      commands::set_paused(app, *paused);
      return null_reply();
    }
    // The window and exit commands read no arguments and need no state. Quitting only requests the
    // exit with code 0, so the null reply is still returned and resolved.
    case Command::HideWindow:
      hide_main_window(app);
      return null_reply();
    case Command::QuitApp:
      app.request_exit(0);
      return null_reply();
  }
  // Reached only for a Command value outside the enumerators, since every enumerator's case
  // returns. The text has the same form as the host's not-found answer.
  return error_reply("Command " + std::string(name) + " not found");
}

}  // namespace

// The request is taken by value; for a known name its resolver is resolved exactly once, after the
// command has run.
bool dispatch_command(host::InvokeRequest request) {
  const std::optional<Command> command = match_command(request.command);
  if (!command) return false;  // released unanswered; the host answers with its not-found text
  // A known command cannot run without an application, so the program ends at once instead of
  // answering.
  if (!request.app) {
    os::end_at_once("command " + request.command + " delivered without an application");
  }
  // run_command returns a reply on every path, so every known command is answered, with an error
  // reply when it fails.
  host::Reply reply = run_command(*command, *request.app, request);
  request.resolver.resolve(std::move(reply));
  return true;
}

}  // namespace commands
