#include "removal/bundle_removal.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archive/extraction.h"
#include "archive/write_behind.h"
#include "base/path_text.h"
#include "journal/journal.h"
#include "log/log.h"
#include "log/progress.h"
#include "log/run_report.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "removal/component_rollback.h"
#include "removal/manifest_schema.h"

namespace {

constexpr char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Logs the last lost files that the run record holds.
void ReportLostFiles(int lost) {
  if (lost <= 0) return;
  RunReport report = RunReportSnapshot();
  size_t first = report.unrestored.size() - static_cast<size_t>(lost);
  for (size_t i = first; i < report.unrestored.size(); ++i) {
    const ReportedUnrestored& file = report.unrestored[i];
    LogWrite("Could not restore `%s' of component %s (%s).\n", file.path.c_str(),
             file.component.c_str(), file.reason.c_str());
  }
}

// A component the bundle uses, with the revision it releases.
struct UsedComponent {
  std::string name;
  int32_t revision;
};

// The components of the Uses section in its order.
std::vector<UsedComponent> UsedComponents(Hive* root, Hive* uses) {
  std::vector<UsedComponent> used;
  TableIter iter;
  HiveIterBegin(&iter, uses);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    const char* component = HiveEntryName(entry);
    used.push_back({component, HiveGetInt(root, uses, MANIFEST_USES_DEFAULT, MANIFEST_USES_REVISION,
                                          component)});
  }
  HiveIterEnd(&iter);
  return used;
}

// The components whose deletions are recorded together, with one flush.
constexpr size_t kRecordedAhead = 64;

// Records the deletions that the steps of used[from] and those after it
// will make first, in one batch made durable at once: each step then finds
// its files recorded and spends no flush of its own. A batch that can't be
// recorded records nothing, and each step records its own and says why.
// Notes in (*archives)[i] the archive each step restores from.
void RecordDeletionsAhead(const RemovalSettings& settings, Hive* root,
                          const std::vector<UsedComponent>& used, size_t from,
                          std::vector<std::string>* archives) {
  std::vector<std::string> paths;
  std::set<std::string> planned;
  for (size_t i = from; i < used.size() && i < from + kRecordedAhead; ++i) {
    PlannedDowngrade plan = PlanDowngrade(settings, root, used[i].name.c_str(), used[i].revision);
    (*archives)[i] = plan.archive;
    for (std::string& path : plan.deletions) {
      if (planned.insert(path).second) paths.push_back(std::move(path));
    }
  }
  if (paths.empty()) return;
  WriteBehindAwait(paths);
  JournalRememberDeletions(paths);
}

// Closes, at the pass's end, the archives opened ahead that no step took.
struct OpenedAheadScope {
  ~OpenedAheadScope() { ExtractionDropAhead(); }
};

// True after the failure message when a write handed behind has failed; the
// component it belonged to is the one that failed.
bool WriteBehindBroke(const std::vector<UsedComponent>& used) {
  WriteBehindFailure failure;
  if (!WriteBehindFailed(&failure)) return false;
  if (failure.owner >= 0 && size_t(failure.owner) < used.size()) {
    const UsedComponent& owner = used[size_t(failure.owner)];
    LogWrite("Unexpected error committing removal of component %s revision %d.\n",
             owner.name.c_str(), owner.revision);
  }
  return true;
}

// Runs one pass over the bundle's components in the Uses section's order.
// The check pass stops at the first component that cannot be released; the
// commit pass at the first that fails, unless the force option is on. The
// commit pass writes restored files behind unless forced: a forced step must
// know at once which of its files came back.
int ReleaseComponents(const RemovalSettings& settings, Hive* root, Hive* uses, int pass) {
  bool commit = pass == ROLLBACK_COMMIT && !settings.preview;
  WriteBehindScope behind(commit && !settings.force, settings.writers);
  std::vector<UsedComponent> used = UsedComponents(root, uses);
  std::vector<std::string> archives(used.size());
  OpenedAheadScope opened;
  int result = 1;
  for (size_t i = 0; i < used.size(); ++i) {
    const char* component = used[i].name.c_str();
    int32_t revision = used[i].revision;
    ProgressComponents(int(i + 1), int(used.size()), component, pass == ROLLBACK_CHECK);
    if (commit && i % kRecordedAhead == 0) RecordDeletionsAhead(settings, root, used, i, &archives);
    // The next steps' archives are decoded while this one deletes its files.
    for (size_t next = i; commit && next < i + EXTRACTION_OPENED_AHEAD && next < used.size();
         ++next) {
      if (!archives[next].empty()) ExtractArchiveAhead(archives[next].c_str(), settings.installDir);
    }
    WriteBehindSetOwner(int(i));
    bool released = RollbackComponent(settings, root, component, revision, pass);
    // What a forced step took and could not put back is named, file by file.
    if (pass == ROLLBACK_COMMIT) ReportLostFiles(ReportComponentEnd(!released && settings.force));
    if (released && !WriteBehindBroke(used)) continue;
    if (pass == ROLLBACK_COMMIT && !released) {
      LogWrite("Unexpected error committing removal of component %s revision %d.\n", component,
               revision);
    }
    if (!settings.force || released) {
      result = 0;
      break;
    }
  }
  // The pass is over once every file it restores is written.
  WriteBehindAwaitAll();
  if (result == 1 && WriteBehindBroke(used)) result = 0;
  return result;
}

// True when every component the bundle uses has a name that can form its
// archive's file name; each one that can't is named, with its entry, first.
bool UsesPlainNames(Hive* uses, const char* bundle) {
  bool plain = true;
  TableIter iter;
  HiveIterBegin(&iter, uses);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    const char* component = HiveEntryName(entry);
    if (IsPlainFileName(component)) continue;
    LogPrint("Component name `%s' of /Patches/%s/Uses can't form a file name; refused.\n",
             component, bundle);
    plain = false;
  }
  HiveIterEnd(&iter);
  return plain;
}

// A bundle removed in memory, and how many of its files could not be put
// back (a forced removal).
struct RemovedBundle {
  std::string name;
  size_t lost;
};

// The bundles removed in memory whose success lines wait for the manifest
// to be written: a failed write-back undoes them.
std::vector<RemovedBundle>& RemovedBundles() {
  static std::vector<RemovedBundle> removed;
  return removed;
}

bool HasSubKeys(const char* key) {
  os::RegistryKeyContent content;
  return os::RegistryReadKey(UNINSTALL_KEY, key, &content).error == 0 && !content.subKeys.empty();
}

}  // namespace

int RemoveBundle(const RemovalSettings& settings, Hive* root, const char* bundle) {
  // The bundle's own name text goes with its entry; messages use a copy.
  const std::string name = bundle;
  Hive* patches = HiveGetSection(root, nullptr, MANIFEST_PATCHES);
  Hive* section = patches != nullptr
                      ? HiveGetSectionByName(root, patches, MANIFEST_BUNDLE, name.c_str())
                      : nullptr;
  Hive* uses = section != nullptr ? HiveGetSection(root, section, MANIFEST_BUNDLE_USES) : nullptr;
  ReportBundleAsked(name.c_str());
  if (uses == nullptr) {
    ReportBundleNotInstalled(name.c_str());
    // In the log too, or it would show the failure without its cause.
    LogPrint("Couldn't find patch `%s' to remove.\n", name.c_str());
    return 0;
  }
  LogStepPrint("Would uninstall `%s':\n", "Uninstalling: %s\n", name.c_str());
  int result = 0;
  size_t lostBefore = ReportUnrestoredCount();
  if (!UsesPlainNames(uses, name.c_str())) {
    LogPrint("Failed to remove patch `%s' because its manifest entry is unsafe.\n", name.c_str());
  } else if (!ReleaseComponents(settings, root, uses, ROLLBACK_CHECK)) {
    LogPrint("Failed to remove patch `%s' because one or more components were missing backups.\n",
             name.c_str());
  } else {
    result = ReleaseComponents(settings, root, uses, ROLLBACK_COMMIT);
    const char* key = HiveGetString(root, section, MANIFEST_BUNDLE_ADD_REMOVE_KEY);
    if (result == 1 && key != nullptr) result = RemoveUninstallKey(key);
    HiveDeleteByName(root, patches, MANIFEST_BUNDLE, name.c_str());
    if (result == 1) RemovedBundles().push_back({name, ReportUnrestoredCount() - lostBefore});
  }
  LogPrint("\n");
  return result;
}

void ReportRemovedBundles(bool committed) {
  for (const RemovedBundle& bundle : RemovedBundles()) {
    if (!committed) continue;
    const char* name = bundle.name.c_str();
    unsigned long lost = static_cast<unsigned long>(bundle.lost);
    // A forced removal that lost files must not read as a success.
    if (lost > 0) {
      LogStepPrint("Would remove patch `%s' with errors: %lu %s could not be restored.\n",
                   "Removed patch `%s' with errors: %lu %s could not be restored (see the log).\n",
                   name, lost, lost == 1 ? "file" : "files");
    } else {
      LogStepPrint("Would remove patch `%s'.\n", "Successfully removed patch `%s'.\n", name);
    }
    ReportBundleRemoved(name);
  }
  RemovedBundles().clear();
}

int RemoveUninstallKey(const char* key) {
  LogStepWrite("Would remove Win32 Uninstall key `%s'.\n", "Removing Win32 Uninstall key: %s\n",
               key);
  // Saved first, so that an undo lists the program as installed again.
  if (!JournalRememberKey(UNINSTALL_KEY, key)) {
    LogPrint("Failed to save Win32 Uninstall key `%s' in the journal.\n", key);
    return 0;
  }
  // The run's result does not depend on the key, but an administrator
  // looking for a program still listed as installed needs to know why.
  os::RegistryResult result = os::RegistryDeleteKey(UNINSTALL_KEY, key);
  if (result.error == os::ERROR_NO_FILE) {
    LogWrite("Win32 Uninstall key `%s' is not there; nothing to remove.\n", key);
  } else if (result.error != 0) {
    LogWrite("Failed to remove Win32 Uninstall key `%s' due to win32 error %lu.\n", key,
             static_cast<unsigned long>(result.error));
  }
  if (result.error == 0) return 1;
  // A key that is not there is as good as removed, and one with sub-keys is
  // one the plain delete refuses by design; any other failure would leave a
  // program listed as installed that is gone.
  if (result.error == os::ERROR_NO_FILE) return 1;
  return result.error == os::ERROR_DENIED && HasSubKeys(key) ? 1 : 0;
}
