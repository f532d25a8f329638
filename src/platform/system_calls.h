#pragma once

#include "platform/platform_calls.h"

// How the OS half fills the system's table: each of its files sets the
// entries of the calls it defines. Only the platform's own files use this.
namespace os {

// Files and directories (files.cc).
void AddFileCalls(PlatformCalls* calls);
// Durable replacement and flushes (durable.cc).
void AddDurableCalls(PlatformCalls* calls);
// The exclusive lock on a file (file_lock.cc).
void AddFileLockCalls(PlatformCalls* calls);
// Copying a file region inside the system (file_region.cc).
void AddFileRegionCalls(PlatformCalls* calls);
// Private directories (tempdir.cc).
void AddTempDirCalls(PlatformCalls* calls);
// Buffered streams (the portable file_stream.cc).
void AddStreamCalls(PlatformCalls* calls);
// Operations at the next restart (reboot.cc).
void AddRebootCalls(PlatformCalls* calls);
// The local-machine registry (registry.cc).
void AddRegistryCalls(PlatformCalls* calls);
// Named events (events.cc).
void AddEventCalls(PlatformCalls* calls);
// The service control manager (services.cc).
void AddServiceCalls(PlatformCalls* calls);
// Running command lines (process_run.cc).
void AddProcessRunCalls(PlatformCalls* calls);
// Work left to a detached child (detached.cc).
void AddDetachedCalls(PlatformCalls* calls);
// Looking at the system's processes (process_list.cc).
void AddProcessListCalls(PlatformCalls* calls);
// The processes that hold a file open (file_holders.cc).
void AddFileHolderCalls(PlatformCalls* calls);
// Trusted directories (trust.cc).
void AddTrustCalls(PlatformCalls* calls);
// Owners of files and directories (ownership.cc).
void AddOwnershipCalls(PlatformCalls* calls);
// Free space on a file system (disk_space.cc).
void AddDiskSpaceCalls(PlatformCalls* calls);
// Whether standard error is a console (terminal.cc).
void AddTerminalCalls(PlatformCalls* calls);
// The system's record of runs and the running account (system_log.cc).
void AddSystemLogCalls(PlatformCalls* calls);

}  // namespace os
