#include "removal/component_rollback.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/extraction.h"
#include "archive/write_behind.h"
#include "base/path_text.h"
#include "journal/deferred_deletion.h"
#include "journal/journal.h"
#include "log/log.h"
#include "log/run_report.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path_form.h"
#include "product/in_use_report.h"
#include "removal/component_scripts.h"
#include "removal/manifest_schema.h"

namespace {

// base joined with rel, whole; false when the result is longer than the
// platform accepts (it is then never acted on).
bool JoinWhole(const char* base, const char* rel, std::string* out) {
  if (base == nullptr) base = "";
  std::vector<char> buffer(os::MaxPathLength() + 1);
  size_t length = PathJoin(base, rel, buffer.data(), buffer.size());
  out->assign(buffer.data(), length);
  return length > 0 || (*base == '\0' && *rel == '\0');
}

// A revision entry's name as a number: leading blanks, a sign, the digits up
// to the first other character; 0 without digits.
int32_t RevisionNumber(const char* name) {
  long number = std::strtol(name, nullptr, 10);
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

// The highest registered revision below released that is at least 1; 0 when
// there is none, which stands for the state before the first revision.
int32_t PreviousRevision(Hive* revisions, int32_t released) {
  int32_t previous = 0;
  TableIter iter;
  HiveIterBegin(&iter, revisions);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    int32_t number = RevisionNumber(HiveEntryName(entry));
    if (number > previous && number < released) previous = number;
  }
  HiveIterEnd(&iter);
  return previous;
}

void RunScripts(const RemovalSettings& settings, Hive* root, const char* component,
                const char* section) {
  // A script may read or change any file: every write behind ends first.
  WriteBehindAwaitAll();
  RunComponentScripts(root, component, settings.installDir, settings.installDir, settings.tempDir,
                      section, settings.scriptTrust);
}

// The archive name of a revision, whole.
std::string ArchiveName(const char* component, int32_t revision) {
  std::vector<char> name(strlen(component) + 32);
  int length =
      std::snprintf(name.data(), name.size(), MANIFEST_BACKUP_ARCHIVE, component, revision);
  if (length >= 0 && static_cast<size_t>(length) >= name.size()) {
    name.resize(static_cast<size_t>(length) + 1);
    std::snprintf(name.data(), name.size(), MANIFEST_BACKUP_ARCHIVE, component, revision);
  }
  return std::string(name.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

bool SameLetters(const std::string& a, size_t at, const std::string& b) {
  if (a.size() < at + b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[at + i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The backup directories this run has listed, by path. Each is listed once,
// at the first component that needs it: a listing per component would make
// the work grow with the square of the components. The archives that the
// run consumes leave their listing as they go.
std::map<std::string, std::vector<os::DirEntry>>& BackupListings() {
  static std::map<std::string, std::vector<os::DirEntry>> listings;
  return listings;
}

// The entries of the backup directory dir, listed once a run; null after a
// message when it can't be listed. A listing that failed part-way is never
// kept, so a later component tries again rather than trusting a part.
const std::vector<os::DirEntry>* BackupListing(const std::string& dir) {
  auto listed = BackupListings().find(dir);
  if (listed != BackupListings().end()) return &listed->second;
  std::vector<os::DirEntry> entries;
  if (os::ListDirectory(dir.c_str(), &entries) != os::ERROR_NONE) {
    LogPrint("Cannot list the backup directory `%s'.\n", dir.c_str());
    return nullptr;
  }
  return &BackupListings().emplace(dir, std::move(entries)).first->second;
}

// The directory part of path, "." when it has none, and its last component.
void SplitPath(const std::string& path, std::string* dir, std::string* name) {
  std::vector<char> buffer(path.size() + 1);
  size_t length = PathDirPart(path.c_str(), buffer.data(), buffer.size());
  *dir = length ? buffer.data() : ".";
  *name = path.substr(length ? length + 1 : 0);
}

// Takes a consumed archive out of its directory's listing, so that a later
// removal in the same run does not look for it.
void ForgetListedArchive(const std::string& archive) {
  std::string dir, name;
  SplitPath(archive, &dir, &name);
  auto listed = BackupListings().find(dir);
  if (listed == BackupListings().end()) return;
  std::erase_if(listed->second, [&](const os::DirEntry& entry) { return entry.name == name; });
}

// The revisions of component whose archives the backup directory holds,
// ascending, from the run's one listing of that directory: probing every
// number in a range would cost one call per number, and the range comes
// from the manifest. False when the directory can't be listed.
bool ListedRevisions(const RemovalSettings& settings, const char* component,
                     std::vector<int32_t>* revisions) {
  std::string probe;
  revisions->clear();
  if (!JoinWhole(settings.backupDir, ArchiveName(component, 0).c_str(), &probe)) return true;
  std::string listed, file;
  SplitPath(probe, &listed, &file);
  const std::vector<os::DirEntry>* entries = BackupListing(listed);
  if (entries == nullptr) return false;
  // The name of revision 0 around its digit: what every archive name of the
  // component begins and ends with. Letter case is left to the final probe,
  // which asks the file system as every probe did.
  size_t digit = file.rfind('0');
  std::string head = file.substr(0, digit), tail = file.substr(digit + 1);
  for (const os::DirEntry& entry : *entries) {
    const std::string& name = entry.name;
    if (entry.isDirectory || name.size() <= head.size() + tail.size() ||
        !SameLetters(name, 0, head) || !SameLetters(name, name.size() - tail.size(), tail))
      continue;
    std::string number = name.substr(head.size(), name.size() - head.size() - tail.size());
    int32_t revision = RevisionNumber(number.c_str());
    if (std::to_string(revision) == number) revisions->push_back(revision);
  }
  std::sort(revisions->begin(), revisions->end());
  revisions->erase(std::unique(revisions->begin(), revisions->end()), revisions->end());
  return true;
}

// The paths of the files the revision installed; false (after a message,
// with report) when one names a place outside the installation.
bool RevisionFilePaths(const RemovalSettings& settings, Hive* root, const char* component,
                       int32_t revision, std::vector<std::string>* paths, bool report = true) {
  Hive* files = HiveGetSection(root, nullptr, MANIFEST_REVISION_FILES, component, revision);
  if (files == nullptr) return true;
  bool inside = true;
  TableIter iter;
  HiveIterBegin(&iter, files);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    const char* file = HiveEntryValue(entry);
    if (file == nullptr) continue;
    if (!NameStaysInside(file)) {
      if (!report) return false;
      LogPrint("Component file `%s' names a place outside the installation; refused (error %u).\n",
               file, os::ERROR_BAD_ARGUMENT);
      inside = false;
      continue;
    }
    std::string path;
    if (!JoinWhole(settings.installDir, file, &path)) {
      // No file can have such a name here, so there is nothing to delete.
      if (report) LogWrite("Component file path too long, skipped: %s\n", file);
      continue;
    }
    paths->push_back(path);
  }
  HiveIterEnd(&iter);
  return inside;
}

// The paths of the listed archives of revisions first..last.
std::vector<std::string> ArchivePaths(const RemovalSettings& settings, const char* component,
                                      const std::vector<int32_t>& listed, int64_t first,
                                      int64_t last) {
  std::vector<std::string> paths;
  for (int32_t revision : listed) {
    std::string path;
    if (revision >= first && revision <= last &&
        JoinWhole(settings.backupDir, ArchiveName(component, revision).c_str(), &path)) {
      paths.push_back(path);
    }
  }
  return paths;
}

// The archives the check pass found. A listing or a look that misses one of
// them later must not be believed: the system may have ended a failed read
// as if the directory ended there.
std::set<std::string>& ArchivesFoundByCheck() {
  static std::set<std::string> found;
  return found;
}

void ReportMissing(const std::string& archive) {
  LogPrint("Backup archive `%s' was found before the removal began and is missing now.\n",
           archive.c_str());
}

// False after a message when the step can no longer find an archive the
// check pass found.
bool StillThere(const std::string& archive, bool found) {
  if (found || ArchivesFoundByCheck().count(archive) == 0) return true;
  ReportMissing(archive);
  return false;
}

// Extracts the listed archives of revisions first..last (from last down to
// first when descending) that exist; consumed ones are journaled and deleted.
// 0 at the first failure.
int RestoreArchives(const RemovalSettings& settings, const char* component,
                    const std::vector<int32_t>& listed, int64_t first, int64_t last,
                    bool descending, bool consume) {
  std::vector<int32_t> order(listed);
  if (descending) std::reverse(order.begin(), order.end());
  for (int32_t revision : order) {
    if (revision < first || revision > last) continue;
    std::string archive;
    int found = FindBackupArchive(settings, component, revision, &archive);
    if (found < 0 || !StillThere(archive, found == 1)) return 0;
    if (found == 0) continue;
    if (!ExtractArchive(archive.c_str(), settings.installDir)) return 0;
    if (consume) {
      WriteBehindAwait({archive});
      if (!JournalRemember(archive.c_str()) ||
          !DeleteNowOrAtReboot(archive.c_str(), settings.installDir, settings.preview))
        return 0;
      ForgetListedArchive(archive);
    }
  }
  return 1;
}

// Takes the current revision released back to previous, whose archive was
// found at archive.
int Downgrade(const RemovalSettings& settings, Hive* root, Hive* revisions, const char* component,
              int32_t released, int32_t previous, const std::string& archive) {
  int result = 1;
  if (previous == 0) {
    RunScripts(settings, root, component, MANIFEST_PRE_UNINSTALL);
    RunScripts(settings, root, component, MANIFEST_UNINSTALL);
  }
  ReportComponentBegin(component, released, previous);
  LogStepPrint("Would downgrade component `%s' rev %d to rev %d.\n",
               "Downgrading component `%s' rev %d to rev %d.\n", component, released, previous);
  std::vector<int32_t> listed;
  if (!ListedRevisions(settings, component, &listed)) return 0;
  // The archive of previous was just found: a listing without it was cut
  // short, and nothing it holds would be restored.
  if (!std::binary_search(listed.begin(), listed.end(), previous)) {
    ReportMissing(archive);
    return 0;
  }
  // The archives this step consumes are saved with the files it deletes, in
  // one batch that is made durable at once.
  if (!DeleteRevisionFiles(
          settings, root, component, released,
          ArchivePaths(settings, component, listed, previous, int64_t{released} - 1))) {
    return 0;
  }
  HiveDelete(root, revisions, MANIFEST_REVISION, released);
  HiveSetInt(root, nullptr, previous, MANIFEST_COMPONENT_CURRENT_REVISION, component);
  LogStepWrite("Would restore %s revision %d from backups to `%s'.\n",
               "Restoring %s revision %d from backups to: %s\n", component, previous,
               settings.installDir);
  // Older archives first, oldest first, and kept for later removals; then the
  // consumed ones newest first, so that previous's own archive wins.
  if (!RestoreArchives(settings, component, listed, 0, int64_t{previous} - 1, false, false))
    result = 0;
  if (!RestoreArchives(settings, component, listed, previous, int64_t{released} - 1, true, true))
    result = 0;
  if (previous == 0) RunScripts(settings, root, component, MANIFEST_POST_UNINSTALL);
  if (result == 1 && previous == 0) {
    LogStepPrint("Would remove the last patch against component %s.\n",
                 "Removing last patch against component %s\n", component);
    HiveDelete(root, nullptr, MANIFEST_COMPONENT, component);
  }
  return result;
}

// The previous revision's archive is missing and the removal goes on anyway:
// the component's files and its whole entry go.
int DropComponent(const RemovalSettings& settings, Hive* root, const char* component,
                  int32_t released) {
  ReportComponentBegin(component, released, 0);
  ReportComponentDropped();
  LogStepWrite("Would delete the component's files (force option).\n",
               "Force option enabled. Deleting Component Files.\n");
  if (!DeleteRevisionFiles(settings, root, component, released)) return 0;
  LogStepWrite("Would delete the component's manifest entry (force option).\n",
               "Force option enabled. Deleting Hive Entry.\n");
  HiveDelete(root, nullptr, MANIFEST_COMPONENT, component);
  return 1;
}

// The component's revisions when revision is its current one and no other
// bundle refers to it, the one case a removal plans files for; else null.
Hive* SoleCurrentRevisions(Hive* root, const char* component, int32_t revision) {
  Hive* revisions = HiveGetSection(root, nullptr, MANIFEST_COMPONENT_REVISIONS, component);
  if (revisions == nullptr) return nullptr;
  int32_t current =
      HiveGetInt(root, nullptr, revision, MANIFEST_COMPONENT_CURRENT_REVISION, component);
  int32_t refs = HiveGetInt(root, revisions, MANIFEST_REF_COUNT_DEFAULT,
                            MANIFEST_REVISION_REF_COUNT, revision);
  return refs > 1 || revision != current ? nullptr : revisions;
}

}  // namespace

int RollbackComponent(const RemovalSettings& settings, Hive* root, const char* component,
                      int32_t revision, int pass) {
  Hive* revisions = HiveGetSection(root, nullptr, MANIFEST_COMPONENT_REVISIONS, component);
  if (revisions == nullptr) return 0;
  int32_t current =
      HiveGetInt(root, nullptr, revision, MANIFEST_COMPONENT_CURRENT_REVISION, component);
  int32_t refs = HiveGetInt(root, revisions, MANIFEST_REF_COUNT_DEFAULT,
                            MANIFEST_REVISION_REF_COUNT, revision);
  if (refs > 1) {
    if (pass == ROLLBACK_COMMIT)
      HiveSetInt(root, revisions, refs - 1, MANIFEST_REVISION_REF_COUNT, revision);
    return 1;
  }
  if (revision != current) {
    if (pass == ROLLBACK_COMMIT) {
      LogStepPrint("Would deregister inactive revision %d of component `%s'.\n",
                   "Deregistering inactive revision %d of component `%s'.\n", revision, component);
      HiveDelete(root, revisions, MANIFEST_REVISION, revision);
    }
    return 1;
  }
  int32_t previous = PreviousRevision(revisions, revision);
  std::string archive;
  int found = FindBackupArchive(settings, component, previous, &archive);
  if (found < 0) return 0;
  if (pass == ROLLBACK_CHECK && found == 1) ArchivesFoundByCheck().insert(archive);
  if (found == 0) {
    if (pass == ROLLBACK_COMMIT) {
      return StillThere(archive, false) ? DropComponent(settings, root, component, revision) : 0;
    }
    LogWrite("No backups for component `%s' revision %d to restore.\n", component, previous);
    return 0;
  }
  if (pass == ROLLBACK_CHECK) return 1;
  return Downgrade(settings, root, revisions, component, revision, previous, archive);
}

PlannedDowngrade PlanDowngrade(const RemovalSettings& settings, Hive* root, const char* component,
                               int32_t revision) {
  Hive* revisions = SoleCurrentRevisions(root, component, revision);
  if (revisions == nullptr) return {};
  int32_t previous = PreviousRevision(revisions, revision);
  // Down to nothing, the component's scripts run first, and they may change
  // any file before it is saved.
  if (previous == 0) return {};
  std::string archive;
  if (!JoinWhole(settings.backupDir, ArchiveName(component, previous).c_str(), &archive) ||
      ArchivesFoundByCheck().count(archive) == 0) {
    return {};
  }
  PlannedDowngrade plan;
  if (!RevisionFilePaths(settings, root, component, revision, &plan.deletions, false)) return {};
  plan.deletions.push_back(archive);
  plan.archive = archive;
  return plan;
}

PlannedDowngrade PlanRelease(const RemovalSettings& settings, Hive* root, const char* component,
                             int32_t revision) {
  Hive* revisions = SoleCurrentRevisions(root, component, revision);
  if (revisions == nullptr) return {};
  PlannedDowngrade plan;
  RevisionFilePaths(settings, root, component, revision, &plan.deletions, false);
  int32_t previous = PreviousRevision(revisions, revision);
  if (previous != 0)
    JoinWhole(settings.backupDir, ArchiveName(component, previous).c_str(), &plan.archive);
  return plan;
}

int FindBackupArchive(const RemovalSettings& settings, const char* component, int32_t revision,
                      std::string* path) {
  if (!JoinWhole(settings.backupDir, ArchiveName(component, revision).c_str(), path)) return 0;
  os::FileStatus status{};
  uint32_t error = os::GetFileStatus(path->c_str(), &status);
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return 0;
  // Only a missing archive is missing: one that can't be looked at or read
  // must not make a removal go on as if there were none. The one status
  // call tells a plain file; the open tells that it can be read.
  os::StreamHandle file;
  if (error == os::ERROR_NONE && status.isRegular &&
      os::StreamOpen(path->c_str(), "rb", &file) == os::ERROR_NONE)
    return 1;
  LogPrint("Cannot read backup archive `%s'.\n", path->c_str());
  return -1;
}

int DeleteRevisionFiles(const RemovalSettings& settings, Hive* root, const char* component,
                        int32_t revision, const std::vector<std::string>& alsoSave) {
  // A name outside the installation fails the component before any file goes.
  std::vector<std::string> paths;
  if (!RevisionFilePaths(settings, root, component, revision, &paths)) return 0;
  // Every file is saved before the first goes; a file that can't be saved
  // is not deleted, and the component fails.
  std::vector<std::string> saved(paths);
  saved.insert(saved.end(), alsoSave.begin(), alsoSave.end());
  // A file an earlier component still writes behind is whole before it goes.
  WriteBehindAwait(saved);
  if (!JournalRememberDeletions(saved)) {
    LogPrint("Failed to backup component files of `%s' revision %d\n", component, revision);
    return 0;
  }
  // Two lines a file: they go to the log together.
  LogBatch batch;
  for (const std::string& path : paths) {
    // Only a preview's totals count the bytes; a removal spends no call on them.
    os::FileStatus status{};
    uint64_t bytes =
        settings.preview && os::GetFileStatus(path.c_str(), &status) == 0 ? status.size : 0;
    if (!DeleteNowOrAtReboot(path.c_str(), settings.installDir, settings.preview)) {
      NameFileHolders(path.c_str());
      return 0;
    }
    ReportFileDeleted(path, bytes);
  }
  return 1;
}
