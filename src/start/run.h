#pragma once

// The start-up road: builds and runs the application; returns only through the process's end.
[[noreturn]] void run(int argc, char** argv);
