#pragma once

#include <cstdint>
#include <string>

namespace os {

// Makes a new directory named parent + separator + prefix + a decimal number,
// in one step and open to its owner only (Linux: mode 0700; Windows: a DACL
// that grants the owner alone), retrying with another number while the name
// is taken, so that no one can slip in between choosing the name and making
// it. Fills *made with the path; 0, or the Win32 error of the last attempt
// (ERROR_TOO_LONG when the path would exceed maxLength characters).
uint32_t MakePrivateDirectory(const char* parent, const char* prefix, size_t maxLength,
                              std::string* made);

}  // namespace os
