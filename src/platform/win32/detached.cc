// Windows starts no copy of a running process: a child would have to take
// the run's lock anew after the run has ended, and another run could take it
// first. The work stays with the run.
#include "platform/detached.h"
#include "platform/files.h"

namespace os {
namespace system {

uint32_t RunDetached(const std::function<void()>&) { return ERROR_UNSUPPORTED; }

}  // namespace system

}  // namespace os
