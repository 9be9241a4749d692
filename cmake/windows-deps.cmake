# The libraries that Debian does not ship for mingw-w64, compiled as part of the Windows build
# from the source packages that scripts/bootstrap-windows fetched (once per build folder, like
# every other object file here). zlib comes with Debian's libz-mingw-w64-dev.
set(VELLORIN_WINDOWS_SOURCES "${CMAKE_BINARY_DIR}/deps" CACHE PATH
    "Dependency sources fetched by scripts/bootstrap-windows")
set(DEPS ${VELLORIN_WINDOWS_SOURCES})
foreach(required sqlite/sqlite3.c libpng/png.c brotli/c/include/brotli/decode.h)
  if(NOT EXISTS ${DEPS}/${required})
    message(FATAL_ERROR "${DEPS}/${required} is missing: run scripts/bootstrap-windows ${CMAKE_BINARY_DIR}")
  endif()
endforeach()

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Their own warnings are not this project's to fix.
set(DEPENDENCY_OPTIONS -w -O2)

add_library(vellorin_sqlite3 STATIC ${DEPS}/sqlite/sqlite3.c)
target_include_directories(vellorin_sqlite3 SYSTEM PUBLIC ${DEPS}/sqlite)
# Thread-safe (the program's own lock serialises one connection; the watcher is another thread).
target_compile_definitions(vellorin_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
target_compile_options(vellorin_sqlite3 PRIVATE ${DEPENDENCY_OPTIONS})

set(PNG_SOURCES png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans
                pngwio pngwrite pngwtran pngwutil)
list(TRANSFORM PNG_SOURCES PREPEND ${DEPS}/libpng/)
list(TRANSFORM PNG_SOURCES APPEND .c)
configure_file(${DEPS}/libpng/scripts/pnglibconf.h.prebuilt ${CMAKE_BINARY_DIR}/deps-include/pnglibconf.h COPYONLY)
add_library(vellorin_png STATIC ${PNG_SOURCES})
target_include_directories(vellorin_png SYSTEM PUBLIC ${DEPS}/libpng ${CMAKE_BINARY_DIR}/deps-include)
target_compile_options(vellorin_png PRIVATE ${DEPENDENCY_OPTIONS})
target_link_libraries(vellorin_png PUBLIC ZLIB::ZLIB)

file(GLOB BROTLI_SOURCES ${DEPS}/brotli/c/common/*.c ${DEPS}/brotli/c/dec/*.c ${DEPS}/brotli/c/enc/*.c)
add_library(vellorin_brotli STATIC ${BROTLI_SOURCES})
target_include_directories(vellorin_brotli SYSTEM PUBLIC ${DEPS}/brotli/c/include)
target_compile_options(vellorin_brotli PRIVATE ${DEPENDENCY_OPTIONS})
