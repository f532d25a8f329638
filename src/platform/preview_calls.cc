#include "platform/preview_calls.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace os {
namespace {

// The table the preview asks; set once, before the preview is put in place.
const PlatformCalls* real = nullptr;
PlatformCalls preview;

constexpr uint32_t ERROR_INVALID_HANDLE = 6;

// What a change the preview withholds returns: success, as the change would.
template <typename Result>
Result Withheld() {
  if constexpr (std::is_same_v<Result, RegistryResult>) {
    return {ERROR_NONE, REGISTRY_AT_KEY};
  } else {
    static_assert(std::is_same_v<Result, uint32_t>, "a withheld change returns an error number");
    return ERROR_NONE;
  }
}

template <typename... Arguments>
void Unused(const Arguments&...) {}

namespace withheld {

#define PLATFORM_CALL(name, result, params, args, effect, ...) \
  WITHHELD_##effect(name, result, params, args)
#define WITHHELD_QUERY(...)
#define WITHHELD_OWN_STATE(...)
#define WITHHELD_CHANGE_IN_STREAM(...)
#define WITHHELD_CHANGE_FORESEEN(...)
#define WITHHELD_CHANGE(name, result, params, args) \
  result name params {                              \
    Unused args;                                    \
    return Withheld<result>();                      \
  }
#include "platform/calls.def"

}  // namespace withheld

// The changes the preview answers as the system would, without making them.
namespace foreseen {

// A delete fails as the system says it would now: this tells which deletes
// would fall to the next restart.
uint32_t RemoveFile(const char* path) { return real->DeleteObstacle(path); }

// A rename fails only where a program holds the file; anything else counts
// as movable, a file that only the withheld work would have made among it.
uint32_t RenamePath(const char* from, const char*) {
  uint32_t error = real->RenameObstacle(from);
  return error == ERROR_SHARING ? error : ERROR_NONE;
}

// An existing lock file is still taken, so that a preview never looks at a
// run in progress; a missing one is not made.
uint32_t LockFileExclusive(const char* path) {
  FileStatus status;
  uint32_t error = real->GetFileStatus(path, &status);
  if (error == ERROR_NO_FILE || error == ERROR_NO_PATH) return ERROR_NONE;
  return real->LockFileExclusive(path);
}

// What is written is counted, not copied: the caller's own copy writes it.
int64_t CopyFileRegionInSystem(Stream*, int64_t, Stream*, int64_t) { return 0; }

// A name that is never made: nothing below it is written either.
uint32_t MakePrivateDirectory(const char* parent, const char* prefix, size_t, std::string* made) {
  *made = std::string(parent) + PathSeparator() + prefix + "preview";
  return ERROR_NONE;
}

uint32_t StreamOpen(const char* path, const char* mode, Stream** stream) {
  bool writes = strpbrk(mode, "wa+") != nullptr;
  return writes ? StreamOpenSink(path, stream) : real->StreamOpen(path, mode, stream);
}

uint32_t StreamOpenLog(const char* path, Stream** stream) { return StreamOpenSink(path, stream); }

uint32_t SignalNamedEvent(const NamedEvent& event) {
  return event.IsOpen() ? ERROR_NONE : ERROR_INVALID_HANDLE;
}

// A script or program reports that it ran and succeeded.
bool RunProcess(const char*, const char*, bool, uint32_t* exitCode, uint32_t* error) {
  *exitCode = 0;
  *error = 0;
  return true;
}

bool StartProcess(const char*, const char*, uint32_t* pid, uint32_t* error) {
  *pid = 0;
  *error = 0;
  return true;
}

// The work's own calls are recorded as the preview records any.
uint32_t RunDetached(const std::function<void()>& work) {
  work();
  return 0;
}

}  // namespace foreseen

// Queries keep the wrapped table's entries; every change is withheld or foreseen.
void Withhold(PlatformCalls* calls) {
#define PLATFORM_CALL(name, result, params, args, effect, ...) PREVIEW_##effect(name)
#define PREVIEW_QUERY(name)
#define PREVIEW_OWN_STATE(name)
#define PREVIEW_CHANGE_IN_STREAM(name)
#define PREVIEW_CHANGE(name) calls->name = withheld::name;
#define PREVIEW_CHANGE_FORESEEN(name) calls->name = foreseen::name;
#include "platform/calls.def"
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
