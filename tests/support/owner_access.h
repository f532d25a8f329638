#pragma once

#include <string>

namespace support {

// True when only the owner may use path: mode 0700 on Linux; on Windows a
// protected DACL (nothing inherited) whose one entry grants the current user.
// *why says what differs otherwise.
bool OpenToOwnerOnly(const std::string& path, std::string* why);

}  // namespace support
