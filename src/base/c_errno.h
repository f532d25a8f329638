#pragma once

#include <cstdint>

// The extraction's messages print the C runtime's errno numbers, but platform
// calls answer with Win32 error numbers and do not all set errno (the Win32
// side calls the system, not the C runtime).
namespace os {

// The errno value nearest to a Win32 error number that a file call gives
// (sharing and lock violations are EACCES, as the C runtime reports them);
// 0 for 0, EIO for a number without a match.
int NearestErrno(uint32_t error);

// The C runtime's text for the errno nearest to a Win32 error number, for
// messages that must say why in words ("Permission denied").
const char* ErrorText(uint32_t error);

}  // namespace os
