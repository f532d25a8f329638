#include "platform/cores.h"

#include <bitset>
#include <thread>

#include "platform/win32/windows_gate.h"

namespace os {

int AvailableCores() {
  // A process started with an affinity (start /affinity, a job object) must
  // not plan for the whole machine.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return int(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? int(hardware) : 1;
}

}  // namespace os
