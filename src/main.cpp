/*
 * Passes the command line to run through an entry point declared never to return.
 */
#include "start/run.h"

namespace {

[[noreturn]] void entry_point(int argc, char** argv) { run(argc, argv); }

}  // namespace

int main(int argc, char** argv) { entry_point(argc, argv); }
