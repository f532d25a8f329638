#include "platform/system_calls.h"

namespace os {
namespace {

uint32_t GoOn(const char*, const char*) { return 0; }

PlatformCalls FilledSystemCalls() {
  PlatformCalls calls{};
  AddFileCalls(&calls);
  AddDurableCalls(&calls);
  AddFileLockCalls(&calls);
  AddFileRegionCalls(&calls);
  AddTempDirCalls(&calls);
  AddStreamCalls(&calls);
  AddRebootCalls(&calls);
  AddRegistryCalls(&calls);
  AddEventCalls(&calls);
  AddServiceCalls(&calls);
  AddProcessRunCalls(&calls);
  AddDetachedCalls(&calls);
  AddProcessListCalls(&calls);
  AddFileHolderCalls(&calls);
  AddTrustCalls(&calls);
  AddOwnershipCalls(&calls);
  AddDiskSpaceCalls(&calls);
  AddTerminalCalls(&calls);
  AddSystemLogCalls(&calls);
  calls.Step = GoOn;
  return calls;
}

}  // namespace

const PlatformCalls& SystemCalls() {
  static const PlatformCalls calls = FilledSystemCalls();
  return calls;
}

}  // namespace os
