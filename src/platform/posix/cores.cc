#include "platform/cores.h"

#include <sched.h>

#include <thread>

namespace os {

int AvailableCores() {
  // A process started under taskset or in a container limited to some
  // processors must not plan for the whole machine.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? int(hardware) : 1;
}

}  // namespace os
