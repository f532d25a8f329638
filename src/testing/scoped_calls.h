#pragma once

#include "platform/platform_calls.h"

namespace os {

// For a unit test: a copy of the table in use, in use itself while it lives,
// whose entries the test replaces to let time pass at once or to script a
// service manager; the previous table again after. Entries are replaced
// before other threads call them.
class ScopedCalls {
 public:
  ScopedCalls() : calls_(Calls()), previous_(UseCalls(&calls_)) {}
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;
  ~ScopedCalls() { UseCalls(previous_); }

  // The copy in use, whose entries the test sets.
  PlatformCalls* operator->() { return &calls_; }

 private:
  PlatformCalls calls_;
  const PlatformCalls* previous_;
};

}  // namespace os
