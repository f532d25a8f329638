#include "platform/system_calls.h"

namespace os {
namespace {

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
  AddProcessListCalls(&calls);
  return calls;
}

}  // namespace

const PlatformCalls& SystemCalls() {
  static const PlatformCalls calls = FilledSystemCalls();
  return calls;
}

}  // namespace os
