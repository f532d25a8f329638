#include "platform/preview_calls.h"

#include <cstring>
#include <string>

namespace os {
namespace {

// The table the preview asks; set once, before the preview is put in place.
const PlatformCalls* real = nullptr;
PlatformCalls preview;

constexpr uint32_t ERROR_INVALID_HANDLE = 6;

uint32_t DonePath(const char*) { return ERROR_NONE; }
uint32_t DonePaths(const char*, const char*) { return ERROR_NONE; }
uint32_t DoneService(ServiceHandle) { return ERROR_NONE; }
uint32_t DoneControl(ServiceHandle, uint32_t) { return ERROR_NONE; }
uint32_t DoneMetadata(const char*, const FileStatus&) { return ERROR_NONE; }
uint32_t DoneStreamAccess(Stream*, const FileStatus&, bool) { return ERROR_NONE; }
uint32_t DoneSystemLog(bool, const char*) { return ERROR_NONE; }
RegistryResult DoneKey(const char*, const char*) { return {ERROR_NONE, REGISTRY_AT_KEY}; }
RegistryResult DoneKeyWrite(const char*, const char*, const RegistryKeyContent&) {
  return {ERROR_NONE, REGISTRY_AT_KEY};
}

// A delete fails as the system says it would now: this tells which deletes
// would fall to the next restart.
uint32_t ForeseenDelete(const char* path) { return real->DeleteObstacle(path); }

// A rename fails only where a program holds the file; anything else counts
// as movable, a file that only the withheld work would have made among it.
uint32_t ForeseenRename(const char* from, const char*) {
  uint32_t error = real->RenameObstacle(from);
  return error == ERROR_SHARING ? error : ERROR_NONE;
}

// An existing lock file is still taken, so that a preview never looks at a
// run in progress; a missing one is not made.
uint32_t ForeseenLock(const char* path) {
  FileStatus status;
  uint32_t error = real->GetFileStatus(path, &status);
  if (error == ERROR_NO_FILE || error == ERROR_NO_PATH) return ERROR_NONE;
  return real->LockFileExclusive(path);
}

// What is written is counted, not copied: the caller's own copy writes it.
int64_t ForeseenCopy(Stream*, int64_t, Stream*, int64_t) { return 0; }

// A name that is never made: nothing below it is written either.
uint32_t ForeseenPrivateDirectory(const char* parent, const char* prefix, size_t,
                                  std::string* made) {
  *made = std::string(parent) + PathSeparator() + prefix + "preview";
  return ERROR_NONE;
}

uint32_t ForeseenOpen(const char* path, const char* mode, Stream** stream) {
  bool writes = strpbrk(mode, "wa+") != nullptr;
  return writes ? StreamOpenSink(path, stream) : real->StreamOpen(path, mode, stream);
}

uint32_t ForeseenSignal(const NamedEvent& event) {
  return event.IsOpen() ? ERROR_NONE : ERROR_INVALID_HANDLE;
}

// A script or program reports that it ran and succeeded.
bool ForeseenRun(const char*, const char*, bool, uint32_t* exitCode, uint32_t* error) {
  *exitCode = 0;
  *error = 0;
  return true;
}

bool ForeseenStart(const char*, const char*, uint32_t* pid, uint32_t* error) {
  *pid = 0;
  *error = 0;
  return true;
}

// The work's own calls are recorded as the preview records any.
uint32_t ForeseenDetached(const std::function<void()>& work) {
  work();
  return 0;
}

void Withhold(PlatformCalls* calls) {
  calls->SetFileMetadata = DoneMetadata;
  calls->SetFileAccess = DoneMetadata;
  calls->StreamSetAccess = DoneStreamAccess;
  calls->MakeOwnerOnlyDirectory = DonePath;
  calls->RestrictToOwner = DonePath;
  calls->RemoveFile = ForeseenDelete;
  calls->RemoveEmptyDirectory = DonePath;
  calls->MakeWritable = DonePath;
  calls->MakeDirectory = DonePath;
  calls->RenamePath = ForeseenRename;
  calls->RemoveTree = DonePath;
  calls->ReplaceFileDurably = DonePaths;
  calls->SyncDirectory = DonePath;
  calls->SyncFileSystem = DonePath;
  calls->LockFileExclusive = ForeseenLock;
  calls->CopyFileRegionInSystem = ForeseenCopy;
  calls->MakePrivateDirectory = ForeseenPrivateDirectory;
  calls->StreamOpen = ForeseenOpen;
  calls->StreamOpenLog = StreamOpenSink;
  calls->ScheduleDeleteAtReboot = DonePath;
  calls->ScheduleRenameAtReboot = DonePaths;
  calls->CancelScheduledOperation = DonePaths;
  calls->RegistryDeleteKey = DoneKey;
  calls->RegistryWriteKey = DoneKeyWrite;
  calls->SignalNamedEvent = ForeseenSignal;
  calls->StartServiceNoArgs = DoneService;
  calls->SendServiceControl = DoneControl;
  calls->RunProcess = ForeseenRun;
  calls->StartProcess = ForeseenStart;
  calls->RunDetached = ForeseenDetached;
  calls->WriteSystemLog = DoneSystemLog;
}

}  // namespace

const PlatformCalls* UsePreviewCalls() {
  if (&Calls() == &preview) return &preview;
  real = &Calls();
  preview = *real;
  Withhold(&preview);
  return UseCalls(&preview);
}

}  // namespace os
