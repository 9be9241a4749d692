// A clipboard owner for the end-to-end tests, scripted from the command line:
//
//   vellorin_scripted_owner [--targets A,B] [--type TYPE] [--chunk BYTES --delay-ms MS] [--silent]
//                           TARGET < DATA
//
// It takes CLIPBOARD, offers DATA (standard input) as TARGET (TARGETS lists "TARGETS,TARGET"
// unless given), answers with the type TYPE (TARGET unless given), by INCR in chunks when asked,
// answers nothing with --silent, prints "owning" and serves until it is stopped.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "scripted_owner.h"

int main(int argc, char** argv) {
  testing_support::OwnerScript script;
  bool targets_given = false;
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
    } else if (arg == "--silent") {
      script.answers = false;
    } else {
      script.target = arg;
    }
  }
  if (script.target.empty()) {
    std::fprintf(stderr, "usage: vellorin_scripted_owner [--targets A,B] [--type TYPE] [--chunk N --delay-ms MS] [--silent] "
                 "TARGET\n");
    return 2;
  }
  if (!targets_given) script.targets = {"TARGETS", script.target};
  script.data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  testing_support::ScriptedOwner owner(std::move(script));
  std::puts("owning");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
