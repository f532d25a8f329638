#pragma once

#include <string>

namespace support {

// Gives path to another account (Linux: uid and gid 65534, which needs
// root); false when this platform or process can't.
bool GiveToOtherAccount(const std::string& path);

// Lets every account write the directory at path, without the sticky bit
// (Linux: mode o+w; Windows: an entry for Everyone that grants adding and
// deleting entries); false when it can't be set.
bool LetEveryoneWrite(const std::string& path);

}  // namespace support
