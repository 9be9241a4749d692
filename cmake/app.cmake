# The desktop program: the Linux platform layer, the embedded page and the entry point.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xfixes xtst xi)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)

# --- The page: built with npm when ui/ holds it, else a small placeholder page ------------------
set(PAGE_RUNTIME ${CMAKE_SOURCE_DIR}/src/backends/linux/page_runtime.js)
set(WINDOW_ICON ${CMAKE_SOURCE_DIR}/icons/32x32.png)
set(GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(EMBEDDED_ASSETS ${GENERATED_DIR}/embedded_assets.cpp)
file(MAKE_DIRECTORY ${GENERATED_DIR})

# Globbed with CONFIGURE_DEPENDS so that the page's arrival (or a new source file) re-runs CMake.
file(GLOB UI_PACKAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/package.json)
find_program(NPM npm)
if(UI_PACKAGE AND NPM)
  set(PAGE_DIR ${CMAKE_SOURCE_DIR}/ui/dist)
  file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/*)
  file(GLOB UI_CONFIG CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/package.json ${CMAKE_SOURCE_DIR}/ui/package-lock.json
    ${CMAKE_SOURCE_DIR}/ui/vite.config.* ${CMAKE_SOURCE_DIR}/ui/tsconfig*.json)
  set(PAGE_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
  add_custom_command(
    OUTPUT ${PAGE_STAMP}
    COMMAND ${NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${PAGE_STAMP}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${UI_SOURCES} ${UI_CONFIG}
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  set(PAGE_DEPENDS ${PAGE_STAMP})
else()
  set(PAGE_DIR ${CMAKE_SOURCE_DIR}/tests/e2e/placeholder-page)
  file(GLOB_RECURSE PAGE_DEPENDS CONFIGURE_DEPENDS ${PAGE_DIR}/*)
endif()

add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

# The tool rewrites its output only when the table changed, so it may run on every build.
add_custom_command(
  OUTPUT ${EMBEDDED_ASSETS}
  COMMAND embed_assets ${EMBEDDED_ASSETS} ${PAGE_DIR} ${PAGE_RUNTIME} ${WINDOW_ICON}
  DEPENDS embed_assets ${PAGE_DEPENDS} ${PAGE_RUNTIME} ${WINDOW_ICON}
  COMMENT "Embedding the page"
  VERBATIM)

# --- The Linux platform layer and the program -------------------------------------------------
file(GLOB_RECURSE LINUX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/backends/linux/*.cpp)
add_library(vellorin_linux STATIC ${LINUX_SOURCES})
target_link_libraries(vellorin_linux PUBLIC vellorin_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11LIBS PkgConfig::EGL)
target_compile_options(vellorin_linux PRIVATE ${VELLORIN_WEBKIT_CALLER_OPTIONS})

if(EXISTS ${CMAKE_SOURCE_DIR}/src/main.cpp)
  # The executable's start joins the backend (which stands on the core) to the core's start-up.
  file(GLOB START_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/start/*.cpp)
  add_executable(vellorin ${CMAKE_SOURCE_DIR}/src/main.cpp ${START_SOURCES} ${EMBEDDED_ASSETS})
  target_link_libraries(vellorin PRIVATE vellorin_linux)
  target_compile_options(vellorin PRIVATE ${VELLORIN_WEBKIT_CALLER_OPTIONS})
endif()

# The tool with which bench/side_by_side.sh sees the first frame of a program's window.
add_executable(vellorin_first_frame ${CMAKE_SOURCE_DIR}/bench/tools/first_frame.cpp)
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
target_link_libraries(vellorin_first_frame PRIVATE PkgConfig::X11LIBS PkgConfig::XEXT)
# ... and how long a key press takes to show its result.
add_executable(vellorin_screen_settle ${CMAKE_SOURCE_DIR}/bench/tools/screen_settle.cpp)
target_link_libraries(vellorin_screen_settle PRIVATE PkgConfig::X11LIBS)
# ... the floor beside it: one web view with the program's engine settings and a page as big ...
add_executable(vellorin_webkit_floor ${CMAKE_SOURCE_DIR}/bench/tools/webkit_floor.cpp)
target_link_libraries(vellorin_webkit_floor PRIVATE vellorin_linux)
target_compile_options(vellorin_webkit_floor PRIVATE ${VELLORIN_WEBKIT_CALLER_OPTIONS})
# ... and the physical pages that a tree of processes holds, each counted once.
add_executable(vellorin_resident_pages ${CMAKE_SOURCE_DIR}/bench/tools/resident_pages.cpp)
