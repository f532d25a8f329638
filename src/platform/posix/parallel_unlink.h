#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Unlinks every name in the open directory dir, none of them a directory; 0
// when all are gone, else the Win32 error of the first that failed (the
// others are still tried). A large
// set goes on several threads: where the file system discards freed blocks
// on each unlink, an unlink mostly waits for the device, and the waits
// overlap.
uint32_t UnlinkAll(int dir, const std::vector<std::string>& names);

}  // namespace os
