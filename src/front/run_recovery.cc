#include "front/run_recovery.h"

#include <cstdio>
#include <string>
#include <vector>

#include "front/install_log.h"
#include "front/manifest_discovery.h"
#include "front/rollback_report.h"
#include "front/run_exit.h"
#include "front/run_lock.h"
#include "front/run_settings.h"
#include "hive/hive.h"
#include "journal/anchor.h"
#include "journal/journal.h"
#include "log/log.h"
#include "log/run_report.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "platform/trust.h"

namespace {

// The install log for the recovery's lines; the console alone when it
// can't be opened.
struct RecoveryLog {
  explicit RecoveryLog(const char* path) {
    if (path == nullptr) return;
    if (OpenInstallLog(path, &file)) LogSetStream(file);
  }
  ~RecoveryLog() {
    if (!file) return;
    LogSetStream(nullptr);
    os::StreamClose(file);
  }
  os::Stream* file = nullptr;
};

// Removes the journal homes that runs left without a record in them: a run
// that died before it changed anything, or one whose settled journal could
// not be removed whole. The one the anchor still names is left to the
// recovery. Only a real directory of our own is touched: a link planted
// under a home's name is never followed, nor a home another account made.
void SweepJournalHomes(const std::string& named) {
  std::string dir = JournalHomeParent();
  std::string prefix = JournalHomePrefix();
  std::vector<os::DirEntry> entries;
  if (dir.empty() || os::ListDirectory(dir.c_str(), &entries) != os::ERROR_NONE) return;
  for (const os::DirEntry& entry : entries) {
    if (!entry.isDirectory || entry.isLink || entry.name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    std::string home = dir + os::PathSeparator() + entry.name;
    std::string problem;
    if (named.compare(0, home.size(), home) == 0 ||
        os::CheckDirectoryTrust(home.c_str(), os::TrustUse::OwnFiles, &problem) != 0) {
      continue;
    }
    JournalDiscardUnused(home.c_str());
  }
}

// Says why the record is not acted on (reason, when it was read); the
// start's exit code.
int RefuseRecord(const AnchorRecord& anchor, const std::string& path, const std::string& reason) {
  if (anchor.state == ANCHOR_UNREADABLE) {
    printf("Cannot read the lock record `%s': win32 error %lu (%s); nothing was changed.\n",
           path.c_str(), static_cast<unsigned long>(anchor.error),
           os::SystemErrorText(anchor.error).c_str());
  } else {
    printf("%s; it was not used and nothing was changed.\n", reason.c_str());
  }
  return RUN_EXIT_NOT_STARTED;
}

// What the start does with an undo that could not put everything back:
// with -a the loss is accepted and the journal settled; a listing goes on,
// saying that a recovery is pending; a removal stops. 0 to go on, else the
// exit code.
int AfterIncompleteRollback(const char* anchorPath, const AnchorRecord& anchor, bool removal) {
  if (Settings.AcceptLoss) {
    if (!JournalAcceptLoss(anchorPath, anchor)) return RUN_EXIT_INCOMPLETE;
    for (const std::string& path : JournalUnrestored()) {
      LogPrint("Accepted (-a): `%s' stays as it is now.\n", path.c_str());
      ReportLossAccepted(path);
    }
    LogPrint("The interrupted removal is settled; its journal's copies stay in `%s'.\n",
             anchor.journal.c_str());
    return 0;
  }
  if (removal) return RUN_EXIT_INCOMPLETE;
  LogPrint("A recovery is pending: a removal finishes it, or -a accepts what it can't put back.\n");
  return 0;
}

// Rolls the dead run of the record back; 0 when done (or, for a listing,
// left pending), else the exit code.
int FinishRollback(const char* anchorPath, const AnchorRecord& anchor, const char* logPath,
                   bool removal) {
  // Rolling the dead run back changes the installation, which a preview
  // must not do; and what it would show depends on that rollback.
  if (Settings.Preview) {
    printf(
        "An interrupted removal left its journal `%s'; run without -n to roll it back "
        "first. Nothing was changed.\n",
        anchor.journal.c_str());
    return RUN_EXIT_INCOMPLETE;
  }
  RecoveryLog log(logPath);
  LogPrint("Finishing the rollback of an interrupted removal (journal `%s').\n",
           anchor.journal.c_str());
  RecoveryResult recovered = JournalRecover(anchorPath, anchor);
  if (recovered == RECOVERY_INCOMPLETE) {
    ReportIncompleteRollback();
    return AfterIncompleteRollback(anchorPath, anchor, removal);
  }
  LogPrint("The interrupted removal is rolled back; the installation is as it was before it.\n");
  if (recovered == RECOVERY_DONE_LEFT) {
    LogPrint("Its journal `%s' and temporary directory `%s' could not be deleted whole; "
             "the next start deletes what is left.\n",
             anchor.journal.c_str(), anchor.runDir.c_str());
  }
  return 0;
}

}  // namespace

int RecoverInterruptedRun(Hive* tree, const char* logPath, bool removal) {
  std::string path = RunLockPath();
  // Read once: what the start does follows from this one reading, and a
  // record that could not be read names nothing that may be swept.
  AnchorRecord anchor = AnchorRead(path.c_str());
  std::string reason = AnchorDistrust(anchor);
  if (anchor.state == ANCHOR_UNREADABLE || !reason.empty()) {
    return RefuseRecord(anchor, path, reason);
  }
  if (anchor.state == ANCHOR_SETTLED) AnchorFinishSettled(path.c_str(), anchor);
  SweepJournalHomes(anchor.state == ANCHOR_JOURNAL_NAMED ? anchor.journal : "");
  if (anchor.state != ANCHOR_JOURNAL_NAMED) return 0;
  if (int failed = FinishRollback(path.c_str(), anchor, logPath, removal)) return failed;
  HiveFree(tree);
  if (!HiveCreate(tree) || !ReadManifest(tree, Settings.ManifestPath)) {
    printf("Failed to load manifest file `%s'.\n", Settings.ManifestPath);
    return 2;
  }
  return 0;
}
