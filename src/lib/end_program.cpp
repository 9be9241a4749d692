// The exit hook: the history is left whole in the database file before the process ends.

#include <cstdio>
#include <cstdlib>

#include "host/app.h"
#include "lib/app_setup.h"
#include "state/app_state.h"

void end_program(host::App& app, int code) {
  std::fflush(stdout);
  if (AppState* state = app.states().try_get<AppState>()) {
    state->db.with([code](store::Connection& db) {
      if (auto closed = db.close(); !closed)
        std::fprintf(stderr, "vellorin: failed to close the database: %s\n",
                     closed.error().message.c_str());
      std::fflush(stderr);
      // Still under the lock: nothing can begin a store step on the closed connection.
      std::_Exit(code);
    });
  }
  std::fflush(stderr);
  std::_Exit(code);
}
