#pragma once

#include "platform/platform_calls.h"

namespace os {

// Puts a preview around the table in use: queries still reach it, while every
// call that would change something (a file, a directory, the registry, a
// service, the product's lock, a process to run, an operation at the next
// restart) makes no change and returns what the change would return, as far
// as the system can tell without making it. Streams opened for writing take
// their data nowhere. Returns the table it wraps, for UseCalls to put back
// (a preview already in place stays so, and is returned).
const PlatformCalls* UsePreviewCalls();

}  // namespace os
