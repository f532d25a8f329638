#include <chrono>
#include <cstdint>
#include <thread>

namespace os::system {

// sleep_for goes on sleeping after a signal, so the whole time passes.
void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace os::system
