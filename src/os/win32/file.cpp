#include "os/file.h"

#include <cstdio>
#include <string>

namespace os {

File open_file(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return File(_wfopen(path.c_str(), wide_mode.c_str()));
}

}  // namespace os
