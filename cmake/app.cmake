# The desktop program: the Linux platform layer, the embedded page and the entry point.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xfixes xtst)

file(GLOB_RECURSE LINUX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
if(LINUX_SOURCES)
  add_library(vellorin_linux STATIC ${LINUX_SOURCES})
  target_link_libraries(vellorin_linux PUBLIC vellorin_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11LIBS)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/src/main.cpp AND TARGET vellorin_linux)
  add_executable(vellorin ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(vellorin PRIVATE vellorin_linux)
endif()
