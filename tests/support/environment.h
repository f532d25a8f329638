#pragma once

#include <string>

namespace support {

// Sets the environment variable name to value for this process and the
// children it starts; the environment keeps its own copy.
void SetEnvironment(const char* name, const std::string& value);

}  // namespace support
