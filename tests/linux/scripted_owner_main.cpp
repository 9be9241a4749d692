// A clipboard owner for the end-to-end tests, scripted from the command line:
//
//   vellorin_scripted_owner [--targets A,B] [--type TYPE] [--chunk BYTES --delay-ms MS] [--silent]
//                           [--first TEXT] [--for-ms MS] [--stamp] TARGET < DATA
//
// It takes CLIPBOARD, offers DATA (standard input) as TARGET (TARGETS lists "TARGETS,TARGET"
// unless given), answers with the type TYPE (TARGET unless given), by INCR in chunks when asked,
// answers nothing with --silent, prints "owning" and serves until it is stopped. With --first,
// an owner of its own offering TEXT takes CLIPBOARD just before (a program that sets the
// clipboard twice in a row); with --for-ms, it gives CLIPBOARD up after that long and prints
// "gone". With --stamp, it prints "owned MS" when it has taken CLIPBOARD and "request MS" for
// each request it gets (milliseconds since the epoch), for the benchmarks' capture latency.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "scripted_owner.h"

int main(int argc, char** argv) {
  testing_support::OwnerScript script;
  bool targets_given = false;
  std::optional<std::string> first;
  std::optional<long> serve_ms;
  bool stamp = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--targets" && has_value) {
      std::stringstream list(argv[++i]);
      for (std::string name; std::getline(list, name, ',');) script.targets.push_back(name);
      targets_given = true;
    } else if (arg == "--type" && has_value) {
      script.answer_type = argv[++i];
    } else if (arg == "--chunk" && has_value) {
      script.chunk_bytes = std::stoul(argv[++i]);
    } else if (arg == "--delay-ms" && has_value) {
      script.chunk_delay = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (arg == "--first" && has_value) {
      first = argv[++i];
    } else if (arg == "--for-ms" && has_value) {
      serve_ms = std::stol(argv[++i]);
    } else if (arg == "--stamp") {
      stamp = true;
    } else if (arg == "--silent") {
      script.answers = false;
    } else {
      script.target = arg;
    }
  }
  if (script.target.empty()) {
    std::fprintf(
        stderr,
        "usage: vellorin_scripted_owner [--targets A,B] [--type TYPE] [--chunk N --delay-ms MS] "
        "[--silent] [--first TEXT] [--for-ms MS] [--stamp] TARGET\n");
    return 2;
  }
  if (!targets_given) script.targets = {"TARGETS", script.target};
  script.data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  std::optional<testing_support::ScriptedOwner> earlier;
  if (first) {
    testing_support::OwnerScript first_script = script;
    first_script.data = *first;
    earlier.emplace(std::move(first_script));
  }
  const auto epoch_ms = [] {
    using namespace std::chrono;
    return static_cast<long long>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  };
  if (stamp) {
    script.on_request = [epoch_ms] {
      std::printf("request %lld\n", epoch_ms());
      std::fflush(stdout);
    };
  }
  // Taken before the owner takes CLIPBOARD: a reader may ask before the constructor returns.
  const long long taking = epoch_ms();
  auto owner = std::make_optional<testing_support::ScriptedOwner>(std::move(script));
  if (stamp) std::printf("owned %lld\n", taking);
  std::puts("owning");
  std::fflush(stdout);
  if (serve_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(*serve_ms));
    owner.reset();
    std::puts("gone");
    std::fflush(stdout);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
