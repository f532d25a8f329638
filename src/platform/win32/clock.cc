#include <cstdint>

#include "platform/win32/windows_gate.h"

namespace os::system {

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace os::system
