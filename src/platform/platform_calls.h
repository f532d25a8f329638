#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/reboot.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_log.h"
#include "platform/trust.h"

// Every call through which the program reaches the operating system's files,
// directories, streams, processes, services, registry, events, locks and
// restart-time operations, as one table. The free functions of the service
// headers (files.h, registry.h, ...) call the table in use; the OS half fills
// the system's table, and a wrapper is a table whose entries do something
// else before or instead of calling the table it wraps: the preview records
// changes instead of making them, and test programs link one that fails or
// crashes a chosen call. Each entry has the contract of the free function of
// the same name; the rows of calls.def list them.
namespace os {

struct PlatformCalls {
#define PLATFORM_CALL(name, result, params, ...) result(*name) params;
#include "platform/calls.def"
};

// The free function of each call: it calls the table in use. The service
// headers declare most of them again with their contracts; a call that only
// the table's rows describe (Step, Sleep) is declared here alone.
#define PLATFORM_CALL(name, result, params, ...) result name params;
#include "platform/calls.def"

// The table every call goes through now: the system's until a wrapper is put
// in its place.
const PlatformCalls& Calls();

// The table of this target's OS half, which acts on the system itself.
const PlatformCalls& SystemCalls();

// Makes table the one every call goes through (null: the system's again) and
// returns the one it replaces. Meant for the start of a process or a test,
// before other threads call the table; the table must outlive its use.
const PlatformCalls* UseCalls(const PlatformCalls* table);

}  // namespace os
