#include "front/manifest_write.h"

#include <string>

#include "hive/hive_text.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "platform/durable.h"
#include "platform/files.h"

int ManifestWriteBack(Hive* tree, const char* path) {
  std::string fresh = std::string(path) + ".new";
  JournalChange change;
  if (!JournalRemember(path) || !JournalRemember(fresh.c_str())) {
    LogPrint("Failed to save manifest file `%s' in the journal.\n", path);
    return 1;
  }
  // The new manifest takes the old one's owner and mode: a manifest that
  // came out writable by others would let anyone add a script that the
  // next removal runs.
  os::FileStatus old{};
  bool kept = os::GetFileStatus(path, &old) == os::ERROR_NONE;
  if (HiveWrite(tree, fresh.c_str()) != 0 ||
      (kept && os::SetNewFileAccess(fresh.c_str(), old) != os::ERROR_NONE)) {
    os::RemoveFile(fresh.c_str());
    LogPrint("Failed to write manifest file `%s'.\n", fresh.c_str());
    return 1;
  }
  uint32_t error = os::ReplaceFileDurably(fresh.c_str(), path);
  if (error != 0) {
    os::RemoveFile(fresh.c_str());
    LogPrint("Failed to replace manifest file `%s' due to win32 error %lu.\n", path,
             static_cast<unsigned long>(error));
    return 1;
  }
  return 0;
}
