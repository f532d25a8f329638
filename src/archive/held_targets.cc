#include "archive/held_targets.h"

#include <cerrno>
#include <cstdio>

#include "archive/archive.h"
#include "base/c_errno.h"
#include "journal/file_helpers.h"
#include "journal/held_files.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "platform/reboot.h"

namespace {

void ReportUnlisted(const std::string& list) { printf("Can't append to file: %s\n", list.c_str()); }

// The target has been moved aside: it is opened anew and the aside file,
// which a program still holds, goes at the next restart. Whatever fails puts
// the target back under its name.
os::Stream* OpenMovedTarget(const std::string& target, const std::string& aside,
                            const std::string& list, int* err) {
  os::Stream* out;
  if (os::StreamOpen(target.c_str(), "wb", &out) != 0) {
    *err = ArchiveCurrentError();
    os::RenamePath(aside.c_str(), target.c_str());
    return nullptr;
  }
  errno = 0;
  uint32_t failure = ScheduleHeldDelete(aside.c_str());
  if (failure != 0) {
    *err = ErrnoOfCall(failure);
    os::StreamClose(out);
    os::RemoveFile(target.c_str());
    os::RenamePath(aside.c_str(), target.c_str());
    return nullptr;
  }
  NoteHeldDelete(aside);
  if (!ListHeldDelete(list, aside)) ReportUnlisted(list);
  return out;
}

// The target can't be moved: the content goes to the opened aside file, which
// takes the target's place at the next restart. The delete of the target is
// never left scheduled without the rename that follows it.
os::Stream* ReplaceAtRestart(os::Stream* out, const std::string& target, const std::string& aside,
                             const std::string& list, int* err) {
  errno = 0;
  // Both recorded before they are scheduled, so that an undo takes them back.
  uint32_t failure = ScheduleHeldReplace(target.c_str(), aside.c_str());
  if (failure != 0) {
    *err = ErrnoOfCall(failure);
    os::StreamClose(out);
    os::RemoveFile(aside.c_str());
    return nullptr;
  }
  NoteHeldReplace(target, aside);
  if (!ListHeldReplace(list, target, aside)) ReportUnlisted(list);
  return out;
}

}  // namespace

int ErrnoOfCall(uint32_t failure) { return errno != 0 ? errno : os::NearestErrno(failure); }

os::Stream* OpenAroundHolder(const std::string& target, const char* root, int* err) {
  std::string list = LockedListPath(root);
  for (int n = 1; n <= HELD_ASIDE_NAMES; n++) {
    std::string aside = HeldAsideName(target, n);
    if (PathExists(aside.c_str())) continue;
    // The aside name is a file the run creates either way; the target that
    // moves there is renamed back by an undo.
    if (!JournalRemember(aside.c_str()) || !JournalRememberAside(target.c_str(), aside.c_str())) {
      *err = ARCHIVE_EIO;
      return nullptr;
    }
    if (os::RenamePath(target.c_str(), aside.c_str()) == 0)
      return OpenMovedTarget(target, aside, list, err);
    os::Stream* out;
    if (os::StreamOpen(aside.c_str(), "wb", &out) == 0)
      return ReplaceAtRestart(out, target, aside, list, err);
  }
  *err = ARCHIVE_EAGAIN;
  return nullptr;
}
