#pragma once

#include <string>

// Holds path the way a running program does, until the process ends:
//   "open": open with share mode 0 (Windows); a plain read-only open on Linux,
//           whose files know no share modes;
//   "load": loaded as a module (LoadLibraryA on Windows; on Linux mapped
//           executable, as the loader maps a library);
//   "map":  mapped into memory read-only.
// True when it holds; otherwise false with the reason in *error.
bool HoldFile(const std::string& mode, const std::string& path, std::string* error);
