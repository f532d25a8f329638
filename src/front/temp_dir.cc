#include "front/temp_dir.h"

#include <cstdio>
#include <cstring>

#include "front/journal_home.h"
#include "front/run_settings.h"
#include "front/state_place.h"
#include "journal/anchor.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "platform/detached.h"
#include "platform/files.h"
#include "platform/tempdir.h"

namespace {

// The longest path of the temporary directory; the journal's files below it
// must still fit the platform's limits.
constexpr size_t kTempDirMax = 260;

// Set once a detached child took the removal of the run's directories over.
bool detached = false;

// Lets the name of the removed directory go, unless keepName.
void ForgetTempDirName(bool keepName) {
  if (keepName) return;
  free(Settings.TempDir);
  Settings.TempDir = nullptr;
}

}  // namespace

std::string TempDirLocation() { return RunStatePlace().tempParent; }

int MakeTempDir(const char* prefix) {
  DiscardTempDir();
  std::string made;
  if (TempDirLocation().empty()) return 0;
  if (os::MakePrivateDirectory(TempDirLocation().c_str(), prefix, kTempDirMax, &made) != 0) {
    return 0;
  }
  Settings.TempDir = strdup(made.c_str());
  return Settings.TempDir != nullptr ? 1 : 0;
}

void DetachRunCleanup() {
  // The child removes what the commit left and the run's directories, then
  // empties the lock record; a run started meanwhile waits (exit 8), and
  // one that finds the child killed sweeps what the settled record names.
  if (Settings.TempDir != nullptr && !Settings.DebugKeep &&
      os::RunDetached([] {
        DiscardTempDir();
        DiscardJournalHome();
      }) == os::ERROR_NONE) {
    JournalDropCleanup();
    detached = true;
    return;
  }
  JournalCleanupInBackground();
}

void DiscardTempDir(bool keepName) {
  if (detached) {
    // The child's to remove, and the record the child's to empty once they
    // are gone: here it is left as it is, whatever this copy knows of it.
    detached = false;
    ForgetTempDirName(keepName);
    return;
  }
  // The journal may lie inside, and its deletion may still be running.
  JournalAwaitCleanup();
  if (Settings.TempDir == nullptr) return;
  if (Settings.DebugKeep) {
    printf("Leaking temp dir: %s\n", Settings.TempDir);
    JournalReleaseAnchor();
    return;
  }
  // A journal kept for the next start may lie inside; it stays whole.
  const char* kept = JournalKept();
  if (kept && strncmp(kept, Settings.TempDir, strlen(Settings.TempDir)) == 0) return;
  // The lock record names the directory until it is gone, so that the next
  // start removes what a failed delete or a kill leaves of it.
  if (TreeDelete(Settings.TempDir)) JournalReleaseAnchor();
  ForgetTempDirName(keepName);
}
