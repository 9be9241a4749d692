#include "os/file.h"

namespace os {

File open_file(const std::filesystem::path& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

}  // namespace os
