#include "platform/platform_calls.h"

namespace os {

// The OS half's function of each call: each OS half defines system::X for
// every row of calls.def (a portable one, such as the streams', once for
// both). Declared here alone, so that a call between the OS half's files
// still goes through the table in use.
namespace system {

#define PLATFORM_CALL(name, result, params, ...) result name params;
#include "platform/calls.def"

// The system carries out every step of its own calls.
uint32_t Step(const char*, const char*) { return 0; }

}  // namespace system

const PlatformCalls& SystemCalls() {
  static const PlatformCalls calls = {
#define PLATFORM_CALL(name, ...) .name = system::name,
#include "platform/calls.def"
  };
  return calls;
}

}  // namespace os
