/*
 * Sets one environment variable through the platform's C runtime, replacing a value already there.
 */
#include "support/environment.h"

#include <cstdlib>

namespace support {

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, while setenv keeps it, set to empty.
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace support
