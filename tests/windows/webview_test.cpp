// The Windows program's web view: how a start without a usable runtime ends, and, through the
// stand-in loader of standin/, what the program does with the runtime's environment, controller
// and web view (the page's files served, the bridge, the calls and events, what is refused).

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"
#include "pump.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A portable copy of the program in a folder of its own, with `loader` beside it (none when empty).
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::wstring& loader) {
    root_ = std::filesystem::temp_directory_path() /
            ("vellorin-webview-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_ / "run");
    program_ = root_ / L"Vellorin-portable.exe";
    std::filesystem::copy_file(win32_test::build_folder() + L"\\vellorin.exe", program_);
    if (!loader.empty()) std::filesystem::copy_file(loader, root_ / L"WebView2Loader.dll");
  }
  ~ProgramCopy() {
    if (process_) win32_test::wait_for_exit(*process_, 0);
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_DIR", nullptr);
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_FAIL", nullptr);
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_WITHHOLD", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Starts it with the stand-in playing `page` (one step a line), failing at `fail` and never
  // calling back at `withhold`.
  bool start(const std::vector<std::wstring>& args, const std::string& page = {},
             const wchar_t* fail = nullptr, const wchar_t* withhold = nullptr) {
    std::ofstream(run() / "page.txt", std::ios::binary) << page;
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_DIR", run().c_str());
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_FAIL", fail);
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_WITHHOLD", withhold);
    process_ = win32_test::start_program(program_.native(), args, (run() / "output.txt").native());
    return process_.has_value();
  }
  std::optional<DWORD> wait_for_exit(DWORD limit_ms) {
    auto code = win32_test::wait_for_exit(*process_, limit_ms);
    process_.reset();
    return code;
  }
  // A second start of the copy, which hands over to the running one; its exit code.
  std::optional<DWORD> start_again(const std::vector<std::wstring>& args, DWORD limit_ms) {
    auto second =
        win32_test::start_program(program_.native(), args, (run() / "second.txt").native());
    if (!second) return std::nullopt;
    return win32_test::wait_for_exit(*second, limit_ms);
  }
  std::filesystem::path run() const { return root_ / "run"; }
  std::filesystem::path data() const { return root_ / "Vellorin Data"; }
  std::string output() const { return read_file(run() / "output.txt"); }
  std::vector<std::string> log() const { return lines_of(read_file(run() / "log.txt")); }
  bool logged(const std::string& line) const {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path program_;
  std::optional<PROCESS_INFORMATION> process_;
};

std::wstring standin_loader() {
  return win32_test::build_folder() + L"\\standin\\WebView2Loader.dll";
}
std::wstring sdk_loader() { return win32_test::build_folder() + L"\\WebView2Loader.dll"; }

TEST(Win32WebView, AStartWithoutAWebViewEndsWithTheSetupFailureBeforeTheSetupHook) {
  struct Case {
    const char* name;
    std::wstring loader;
    const wchar_t* fail;
    const char* says;
    const wchar_t* withhold = nullptr;
  };
  const Case cases[] = {
      {"no loader beside the program", L"", nullptr, "cannot load the web view's loader"},
      // Wine has no runtime for the SDK's own loader to find.
      {"the SDK's loader without a runtime", sdk_loader(), nullptr,
       "no WebView2 runtime is installed"},
      {"no runtime", standin_loader(), L"no-runtime", "no WebView2 runtime is installed"},
      {"no environment", standin_loader(), L"environment",
       "cannot create the web view's environment"},
      {"no controller", standin_loader(), L"controller", "cannot create the web view's controller"},
      // A completion that never comes: no process is left behind, holding the single instance.
      {"environment never made", standin_loader(), nullptr, "did not make the web view within",
       L"environment"},
      {"controller never made", standin_loader(), nullptr, "did not make the web view within",
       L"controller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy(c.loader);
    ASSERT_TRUE(copy.start({}, "signal ready\n", c.fail, c.withhold));
    const auto code = copy.wait_for_exit(40'000);
    ASSERT_TRUE(code) << "still running";
    EXPECT_NE(*code, 0u);
    const std::string output = copy.output();
    EXPECT_EQ(output.rfind("Failed to setup app: ", 0), 0u) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(output.find("setup hook"), std::string::npos) << output;
    // The set-up hook never ran: no history was made.
    EXPECT_FALSE(std::filesystem::exists(copy.data() / "vellorin.db"));
  }
}

struct Served {
  std::string status;
  std::string body;
  std::map<std::string, std::string> headers;
};

// "served PATH STATUS BODY-FILE Name: value|Name: value" lines of the stand-in's log.
std::map<std::string, Served> served_of(const ProgramCopy& copy) {
  std::map<std::string, Served> served;
  for (const std::string& line : copy.log()) {
    if (!line.starts_with("served ")) continue;
    std::istringstream in(line.substr(7));
    std::string path, status, body, rest;
    in >> path >> status >> body;
    std::getline(in, rest);
    Served entry{status, read_file(copy.run() / body), {}};
    std::istringstream headers(rest.empty() ? rest : rest.substr(1));
    for (std::string header; std::getline(headers, header, '|');) {
      const auto colon = header.find(": ");
      if (colon != std::string::npos)
        entry.headers[header.substr(0, colon)] = header.substr(colon + 2);
    }
    served[path] = entry;
  }
  return served;
}

std::vector<std::string> page_files() {
  std::vector<std::string> files;
  const std::filesystem::path dist(VELLORIN_PAGE_DIST);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist))
    if (entry.is_regular_file())
      files.push_back("/" + entry.path().lexically_relative(dist).generic_string());
  return files;
}

TEST(Win32WebView, ThePageIsServedBridgedAndKeptToItsOwnOrigin) {
  const auto files = page_files();
  ASSERT_GE(files.size(), 4u);
  std::string page;
  for (const std::string& file : files) page += "request " + file + "\n";
  page += "request /\nrequest /assets/no-such-script.js\n";
  page +=
      "message "
      "{\"id\":1,\"command\":\"host:event.listen\",\"args\":{\"event\":\"capture://"
      "paused\",\"handler\":7}}\n";
  page += "message {\"id\":2,\"command\":\"get_paused\",\"args\":{}}\n";
  page += "message {\"id\":3,\"command\":\"set_paused\",\"args\":{\"paused\":true}}\n";
  page += "message {\"id\":4,\"command\":\"no_such_command\",\"args\":{}}\n";
  page += "navigate https://example.com/\nnavigate https://vellorin.localhost.example.com/\n";
  page += "new-window https://example.com/\npermission\nsignal ready\n";
  // The runtime's menus: in a text field, on a selection of the page's text, on the page itself.
  page +=
      "context-menu undo,redo,-,emoji,-,cut,copy,paste,pasteAndMatchStyle,-,selectAll,-,"
      "spellCheck,inspectElement\n";
  page += "context-menu copy,copyLinkToHighlight,-,print,-,inspectElement\n";
  page += "context-menu back,forward,reload,-,saveAs,print,-,inspectElement\n";

  ProgramCopy copy(standin_loader());
  ASSERT_TRUE(copy.start({L"--hidden"}, page));
  const std::string event_posted =
      "posted {\"event\":\"capture://paused\",\"payload\":true,\"targets\":[[1,7]]}";
  ASSERT_TRUE(win32_test::pump_until(
      [&] { return copy.logged("done") && copy.logged(event_posted); }, 20'000))
      << copy.output() << "\n"
      << read_file(copy.run() / "log.txt");
  const auto log = copy.log();
  auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };

  // The environment keeps its data in the data folder, made before the runtime was asked.
  const std::string data_line =
      "environment data=" + (copy.data() / "WebView2").string() + " exists";
  EXPECT_TRUE(copy.logged(data_line)) << data_line;
  EXPECT_TRUE(copy.logged("controller parent=window"));
  // The bridge is in place before the page loads.
  ASSERT_LT(at("script bridge=1"), static_cast<std::ptrdiff_t>(log.size()));
  EXPECT_LT(at("script bridge=1"),
            at("navigate https://vellorin.localhost/index.html after-script"));
  for (const char* setting :
       {"setting dev-tools 0", "setting zoom 0", "setting accelerator-keys 0"})
    EXPECT_TRUE(copy.logged(setting)) << setting;

  // Every file of the page, with its type; the security policy on HTML only.
  const auto served = served_of(copy);
  const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
  };
  const std::filesystem::path dist(VELLORIN_PAGE_DIST);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(served.contains(file));
    const Served& s = served.at(file);
    EXPECT_EQ(s.status, "200");
    EXPECT_TRUE(s.body == read_file(dist / file.substr(1))) << s.body.size() << " bytes";
    const std::string extension = std::filesystem::path(file).extension().string();
    ASSERT_TRUE(types.contains(extension));
    EXPECT_EQ(s.headers.count("Content-Type") ? s.headers.at("Content-Type") : "",
              types.at(extension));
    EXPECT_EQ(s.headers.contains("Content-Security-Policy"), extension == ".html");
  }
  const std::string shell = read_file(dist / "index.html");
  for (const char* path : {"/", "/assets/no-such-script.js"}) {
    ASSERT_TRUE(served.contains(path)) << path;
    EXPECT_TRUE(served.at(path).body == shell) << path;
    EXPECT_EQ(served.at(path).headers.at("Content-Type"), "text/html; charset=utf-8") << path;
  }
  EXPECT_NE(
      served.at("/index.html").headers.at("Content-Security-Policy").find("default-src 'self'"),
      std::string::npos);

  // Each call answered once, in the channel's form; the event after the listen's reply.
  const std::string replies[] = {
      "posted {\"id\":1,\"reply\":\"1\"}",
      "posted {\"id\":2,\"reply\":\"false\"}",
      "posted {\"id\":3,\"reply\":\"null\"}",
      "posted {\"id\":4,\"reply\":\"eCommand no_such_command not found\"}",
  };
  for (const std::string& reply : replies) {
    EXPECT_EQ(std::count(log.begin(), log.end(), reply), 1) << reply;
  }
  EXPECT_LT(at(replies[0]), at(event_posted));
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("posted {\"id\":"); }),
            4);

  // Nothing leaves the program's own origin.
  EXPECT_TRUE(copy.logged("navigation https://example.com/ cancelled"));
  EXPECT_TRUE(copy.logged("navigation https://vellorin.localhost.example.com/ cancelled"));
  EXPECT_TRUE(copy.logged("new-window refused"));
  EXPECT_TRUE(copy.logged("permission denied"));

  // Of the context menus only what text editing needs; none where it needs nothing.
  EXPECT_TRUE(copy.logged("context-menu cut,copy,paste,-,selectAll"));
  EXPECT_TRUE(copy.logged("context-menu copy"));
  EXPECT_TRUE(copy.logged("context-menu none"));
}

}  // namespace

namespace {

// The web view's last bounds as the stand-in logged them ("bounds WxH at L,T").
std::optional<RECT> last_bounds(const std::vector<std::string>& log) {
  std::string last;
  for (const std::string& line : log)
    if (line.starts_with("bounds ")) last = line;
  int width = 0, height = 0, left = 0, top = 0;
  if (std::sscanf(last.c_str(), "bounds %dx%d at %d,%d", &width, &height, &left, &top) != 4)
    return std::nullopt;
  return RECT{left, top, left + width, top + height};
}

// The web view fills the window's client area but for a band of one width along every edge,
// where the window is resized; the band's width.
int expect_client_area_but_band(const std::vector<std::string>& log, HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const auto bounds = last_bounds(log);
  EXPECT_TRUE(bounds.has_value());
  if (!bounds) return 0;
  const int band = bounds->left;
  EXPECT_GT(band, 0);
  EXPECT_EQ(bounds->top, band);
  EXPECT_EQ(bounds->right, client.right - band);
  EXPECT_EQ(bounds->bottom, client.bottom - band);
  return band;
}

TEST(Win32WebView, TheFirstShowWaitsForThePageAndHandsItTheFocusAtTheWindowsSize) {
  ProgramCopy copy(standin_loader());
  // Started without "--hidden": the set-up hook shows the window, while the page is still loading.
  ASSERT_TRUE(copy.start({}, "request /\nsignal ready\n"));
  ASSERT_TRUE(
      win32_test::pump_until([&] { return copy.logged("done") && copy.logged("focus"); }, 20'000))
      << copy.output() << "\n"
      << read_file(copy.run() / "log.txt");
  const auto log = copy.log();
  auto at = [&](std::string_view start) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& l) { return l.starts_with(start); }) -
           log.begin();
  };
  // Not shown before the page told it stands complete (after its first request here), and then
  // once it has drawn.
  EXPECT_LT(at("served / "), at("asked drawn 1 window=hidden"));
  EXPECT_LT(at("asked drawn 1"), at("focus"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("asked drawn "); }),
            1);

  HWND window = FindWindowW(L"com.vellorin.app-main", L"Vellorin");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  expect_client_area_but_band(log, window);
}

}  // namespace

namespace {

TEST(Win32WebView, WhenTheRuntimesProcessesEndThePageComesBackAndAnswersAgain) {
  ProgramCopy copy(standin_loader());
  const std::string page =
      "message {\"id\":1,\"command\":\"get_paused\",\"args\":{}}\n"
      "crash render\n"
      "message {\"id\":2,\"command\":\"get_paused\",\"args\":{}}\n"
      "crash browser\n"
      "message {\"id\":3,\"command\":\"get_paused\",\"args\":{}}\n"
      "context-menu copy,-,print\n"
      "message {\"signal\":\"ready\",\"background\":\"rgb(17, 17, 20)\"}\n";
  ASSERT_TRUE(copy.start({L"--hidden"}, page));
  ASSERT_TRUE(win32_test::pump_until([&] { return copy.logged("done"); }, 20'000))
      << copy.output() << "\n"
      << read_file(copy.run() / "log.txt");
  ASSERT_TRUE(win32_test::pump_until(
      [&] { return copy.logged("posted {\"id\":3,\"reply\":\"false\"}"); }, 5'000))
      << read_file(copy.run() / "log.txt");
  const auto log = copy.log();
  auto count = [&](std::string_view start) {
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& l) { return l.starts_with(start); });
  };
  auto at = [&](std::string_view start, std::ptrdiff_t from = 0) {
    return std::find_if(log.begin() + from, log.end(),
                        [&](const std::string& l) { return l.starts_with(start); }) -
           log.begin();
  };
  // Each load of the page answered its call once.
  for (const char* reply :
       {"posted {\"id\":1,\"reply\":\"false\"}", "posted {\"id\":2,\"reply\":\"false\"}",
        "posted {\"id\":3,\"reply\":\"false\"}"})
    EXPECT_EQ(std::count(log.begin(), log.end(), reply), 1) << reply;
  // The render process gone, the same web view loads the page again.
  EXPECT_LT(at("crash render"), at("navigate ", at("crash render")));
  EXPECT_LT(at("navigate ", at("crash render")), at("crash browser"));
  // The browser process gone, the old web view is let go and a new one made, bridged before its
  // page loads.
  const auto browser_gone = at("crash browser");
  EXPECT_LT(at("close", browser_gone), at("controller parent=window", browser_gone));
  EXPECT_LT(at("controller parent=window", browser_gone), at("script bridge=1", browser_gone));
  EXPECT_LT(at("script bridge=1", browser_gone),
            at("navigate https://vellorin.localhost/index.html after-script", browser_gone));
  EXPECT_EQ(count("environment data="), 2);
  EXPECT_EQ(count("navigate https://vellorin.localhost/index.html"), 3);
  // The new web view is on the first one's road: the page's background under it, visible while
  // its page loads in the hidden window and invisible once it stands complete, its menus filtered
  // and the page's words heard.
  const auto trace = read_file(copy.run() / "log.txt");
  const auto made_again = at("controller parent=window", browser_gone);
  const auto ready = at("page {\"signal\":\"ready\"", browser_gone);
  EXPECT_LT(at("background ", made_again), ready) << trace;
  EXPECT_LT(at("visible 1", made_again), ready) << trace;
  EXPECT_LT(ready, at("visible 0", ready)) << trace;
  const auto menu = at("context-menu ", made_again);
  ASSERT_LT(menu, ready) << trace;
  EXPECT_EQ(log[menu], "context-menu copy");
  EXPECT_LT(ready, at("background 17,17,20,255", ready)) << trace;

  // One line for each.
  const std::string output = copy.output();
  auto lines_with = [&](std::string_view text) {
    const auto lines = lines_of(output);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("vellorin: ") && l.find(text) != std::string::npos;
    });
  };
  EXPECT_EQ(lines_with("render process"), 1) << output;
  EXPECT_EQ(lines_with("browser process"), 1) << output;
}

TEST(Win32WebView, AShowRevealsTheWindowOnceThePageHasDrawnAfterTheShowsEvent) {
  ProgramCopy copy(standin_loader());
  // The page's dark background, not the light one that the window starts from.
  SetEnvironmentVariableW(L"VELLORIN_STANDIN_BACKGROUND", L"rgb(17, 17, 20)");
  // A hidden start whose page listens to the show's event and then tells it stands complete.
  ASSERT_TRUE(copy.start(
      {L"--hidden"},
      "request /\n"
      "message {\"id\":1,\"command\":\"host:event.listen\",\"args\":{\"event\":\"window://"
      "shown\",\"handler\":4}}\n"
      "message {\"signal\":\"ready\",\"background\":\"rgb(17, 17, 20)\"}\n"));
  ASSERT_TRUE(win32_test::pump_until(
      [&] { return copy.logged("done") && copy.logged("visible 0"); }, 20'000))
      << copy.output() << "\n"
      << read_file(copy.run() / "log.txt");
  // A second start brings the window up.
  EXPECT_EQ(copy.start_again({}, 20'000), 0u);
  ASSERT_TRUE(win32_test::pump_until([&] { return copy.logged("focus"); }, 20'000))
      << copy.output() << "\n"
      << read_file(copy.run() / "log.txt");
  SetEnvironmentVariableW(L"VELLORIN_STANDIN_BACKGROUND", nullptr);
  const auto log = copy.log();
  auto at = [&](std::string_view start) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& l) { return l.starts_with(start); }) -
           log.begin();
  };
  auto after = [&](std::ptrdiff_t from, std::string_view start) {
    return std::find_if(log.begin() + from, log.end(),
                        [&](const std::string& l) { return l.starts_with(start); }) -
           log.begin();
  };
  const auto trace = read_file(copy.run() / "log.txt");
  // The page loads in a visible web view though the window is hidden, and is made invisible
  // once it stands complete.
  EXPECT_LT(at("visible 1"), at("served / "));
  const auto ready = at("page {\"signal\":\"ready\"");
  EXPECT_LT(ready, after(ready, "visible 0")) << trace;
  // At the show the page is asked for its drawn word behind the show's event, while the window
  // is still off the screen, and the window comes with the answer.
  const auto shown = at("posted {\"event\":\"window://shown\"");
  EXPECT_LT(after(ready, "visible 1"), shown) << trace;
  EXPECT_LT(shown, at("posted {\"drawn\":1}")) << trace;
  EXPECT_TRUE(copy.logged("asked drawn 1 window=hidden")) << trace;
  EXPECT_LT(at("asked drawn 1"), at("focus")) << trace;
  // The web view and the window show the page's background where the page has not drawn.
  EXPECT_TRUE(copy.logged("background 17,17,20,255")) << trace;

  HWND window = FindWindowW(L"com.vellorin.app-main", L"Vellorin");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  const int band = expect_client_area_but_band(log, window);
  // The window's own paint, in the band outside the web view.
  RECT client{};
  GetClientRect(window, &client);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC dc = GetDC(window);
  const COLORREF painted = GetPixel(dc, band / 2, client.bottom / 2);
  ReleaseDC(window, dc);
  EXPECT_EQ(painted, RGB(17, 17, 20));
}

}  // namespace
