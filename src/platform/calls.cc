// The free functions of the service headers: each calls the table in use.
#include <atomic>

#include "platform/platform_calls.h"

namespace os {
namespace {

// Set at the start of a process or a test, before other threads run; read by
// every call, from any thread.
std::atomic<const PlatformCalls*> inUse{nullptr};

}  // namespace

// Reads the pointer once into a local, so the null check and the dereference see the same table
// even when UseCalls swaps it in between. The acquire load pairs with the exchange in UseCalls:
// whatever was written into a table before it was installed is visible here. Null, the starting
// state, stands for the system's own table. The result is a reference, so an installed table has
// to outlive every call still running through it.
const PlatformCalls& Calls() {
  const PlatformCalls* table = inUse.load(std::memory_order_acquire);
  return table ? *table : SystemCalls();
}

const PlatformCalls* UseCalls(const PlatformCalls* table) {
  const PlatformCalls* previous = inUse.exchange(table, std::memory_order_acq_rel);
  return previous ? previous : &SystemCalls();
}

#define PLATFORM_CALL(name, result, params, args, ...) \
  result name params { return Calls().name args; }
#include "platform/calls.def"

}  // namespace os
