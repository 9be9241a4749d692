#pragma once
#include <string>
#include <typeinfo>

namespace host {

// The type's name as written in the source (the compiler's own form when it cannot be read back).
std::string readable_type_name(const std::type_info& type);

}  // namespace host
