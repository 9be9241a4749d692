# Instrumented builds, each in a folder of its own (scripts/sanitize, fuzz/run):
#   VELLORIN_SANITIZER=address   AddressSanitizer and UndefinedBehaviorSanitizer
#   VELLORIN_SANITIZER=thread    ThreadSanitizer
#   VELLORIN_FUZZ=ON             libFuzzer targets with ASan and UBSan (clang 16 with libc++)
# Every report is fatal: no sanitizer recovers and carries on.
set(VELLORIN_SANITIZER "" CACHE STRING "Sanitizer build: address, thread or empty")
option(VELLORIN_FUZZ "Build the fuzz targets in fuzz/ (needs clang)" OFF)

set(sanitizer_flags "")
if(VELLORIN_SANITIZER STREQUAL "address")
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(VELLORIN_SANITIZER STREQUAL "thread")
  set(sanitizer_flags -fsanitize=thread)
elseif(NOT VELLORIN_SANITIZER STREQUAL "")
  message(FATAL_ERROR "VELLORIN_SANITIZER must be address, thread or empty, not ${VELLORIN_SANITIZER}")
endif()

if(VELLORIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (configure with CXX=clang++-16)")
  endif()
  # libstdc++ 12 offers std::expected only to g++; libc++ 16 offers it to clang.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>)
  add_link_options(-stdlib=libc++)
  # The code under test gets coverage feedback; the targets themselves link libFuzzer's main.
  set(sanitizer_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
endif()

# WebKit is built without run-time type information and calls back into standard-library
# templates that our code instantiates; UBSan's vptr check takes its objects for ones of a wrong
# type. The code that hands objects to WebKit (the Linux backend and the executable's start) is
# built without that one check; the core keeps it.
set(VELLORIN_WEBKIT_CALLER_OPTIONS "")
if(VELLORIN_SANITIZER STREQUAL "address")
  set(VELLORIN_WEBKIT_CALLER_OPTIONS -fno-sanitize=vptr)
endif()

if(sanitizer_flags)
  # -O1 with line tables only: reports name files and lines, frames stay walkable, and the build
  # costs less than an optimised one with full debug information. Asserts stay on.
  add_compile_options(${sanitizer_flags} -fno-omit-frame-pointer -O1 -g1)
  add_link_options(${sanitizer_flags})
endif()
