#include "archive/extraction.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/decode_ahead.h"
#include "archive/extraction_state.h"
#include "archive/member_targets.h"
#include "archive/member_writing.h"
#include "archive/opened_ahead.h"
#include "archive/write_behind.h"
#include "base/path_text.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "log/log.h"
#include "log/run_report.h"
#include "product/in_use_report.h"

namespace {

// Names, on a line of its own, the first target that the journal could not
// save before it is written (a program holds it without sharing), with its
// error, which becomes *err: the extraction's own line names only the archive.
void NameUnsavedTarget(const std::vector<std::string>& targets, int* err) {
  for (const std::string& target : targets) {
    errno = 0;
    if (JournalRemember(target.c_str())) continue;
    *err = ArchiveCurrentError();
    LogPrint("Failed to write to %s (error %d: %s)\n", target.c_str(), *err, strerror(*err));
    return;
  }
}

// Records every target of archive's members in destDir before any is
// written, made durable in one flush: the members then find themselves
// recorded already. True, with the refused outside targets in *refused and
// the targets the run left empty in *vacated; else false with *err.
bool RecordEveryTarget(Archive* archive, const char* destDir, std::map<std::string, int>* refused,
                       std::set<std::string>* vacated, int* err) {
  errno = 0;
  *refused = RefusedOutsideTargets(archive, destDir);
  std::vector<std::string> targets = WrittenTargets(archive, destDir, *refused);
  // A file still being written behind is whole before anything looks at it.
  WriteBehindAwait(targets);
  // Asked before the batch records the targets again, which ends it.
  for (const std::string& target : targets)
    if (JournalVacated(target.c_str())) vacated->insert(target);
  if (JournalRememberAll(targets)) return true;
  *err = ArchiveCurrentError();
  NameUnsavedTarget(targets, err);
  return false;
}

// What the extraction of each member of one archive shares.
struct MemberPass {
  Archive* archive;
  const char* destDir;
  int overwrite;
  std::map<std::string, int> refused;  // outside targets, with their errors
  std::set<std::string> vacated;       // targets the run left empty
  DecodeAheadHandle ahead;
};

// Extracts member m of the pass to target. True when it was written, or is
// never written (SHELL); else false with *err.
bool ExtractInPass(MemberPass* pass, ArchiveMember* m, const std::string& target, int* err) {
  if (m->name == SHELL_MEMBER) return true;
  if (RefuseClimbingName(m->name.c_str(), err)) return false;
  if (pass->refused.count(target)) {
    *err = pass->refused[target];
    // Its turn passes, so that the members after it find their bytes.
    DecodeAheadWait(pass->ahead.get(), m);
    DecodeAheadDone(pass->ahead.get(), m);
    return false;
  }
  if (target.empty()) {
    *err = ENAMETOOLONG;
    return false;
  }
  // Waited for here, before the member's journal change begins: an
  // interrupt's undo must never wait for a worker.
  DecodedMember* decoded = DecodeAheadWait(pass->ahead.get(), m);
  // Two members of one name: the first one's write ends first.
  WriteBehindAwait({target});
  std::string outside = OutsideTarget(m, pass->destDir);
  if (!outside.empty()) LogWrite("Writing outside the installation: %s\n", outside.c_str());
  // Once written, a target is no longer empty for a later member.
  bool empty = pass->vacated.erase(target) > 0;
  bool written = ExtractMemberTo(pass->archive, m, target, pass->destDir, pass->overwrite, err,
                                 decoded, empty);
  DecodeAheadDone(pass->ahead.get(), m);
  return written;
}

// ArchiveExtractAll, its members' decoding begun already when started is
// not null.
int ExtractAllWith(Archive* archive, const char* destDir, int overwrite, int* err,
                   ExtractFailureCallback onFailure, DecodeAheadHandle started) {
  if (!archive || !destDir) return 0;
  MemberPass pass{archive, destDir, overwrite, {}, {}, nullptr};
  if (!RecordEveryTarget(archive, destDir, &pass.refused, &pass.vacated, err)) return 0;
  pass.ahead =
      started ? std::move(started) : DecodeAheadStart(archive, CompressedMembers(archive, destDir));
  int result = 1;
  int lastFailure = 0;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if (m->flags & MEMBER_SKIP) continue;
    std::string target = MemberTarget(m, destDir);
    *err = 0;
    if (ExtractInPass(&pass, m, target, err)) continue;
    if (onFailure) onFailure(m->name.c_str(), target.c_str(), err);
    // A held target's 11 is kept: only it makes the second pass name the
    // holders.
    if (lastFailure != ARCHIVE_EAGAIN) lastFailure = *err;
    result = 0;
  }
  // The error that explains the result: a later member that succeeded must
  // not leave a failed extraction reported as error 0.
  *err = lastFailure;
  return result;
}

// Names the archive about to be extracted, with what it holds, in the log
// and in the run's record.
void ReportArchive(Archive* archive, const char* archivePath, const char* destDir) {
  int members = 0;
  long long bytes = 0;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if ((m->flags & MEMBER_SKIP) || m->name == SHELL_MEMBER) continue;
    members++;
    bytes += m->size;
  }
  const char* noun = members == 1 ? "member" : "members";
  LogStepWrite("Would restore archive `%s' (%d %s, %lld bytes).\n",
               "Extracting archive %s (%d %s, %lld bytes)\n", archivePath, members, noun, bytes);
  ReportOutsideTargets(archive, destDir);
  ReportArchiveUsed(archivePath, static_cast<uint64_t>(bytes));
}

}  // namespace

void ExtractionOnStart(ExtractionStartHook hook) { SharedExtraction().onStart = hook; }

int ExtractArchive(const char* archivePath, const char* destDir) {
  ExtractionState& state = SharedExtraction();
  if (state.onStart) state.onStart();
  int err = 0;
  DecodeAheadHandle decoding;
  Archive* archive = OpenForExtraction(archivePath, destDir, &decoding);
  if (!archive) return 0;
  ReportArchive(archive, archivePath, destDir);
  state.archive = archivePath;
  state.archiveTrusted = ArchiveTrusted(archivePath);
  int ok = ExtractAllWith(archive, destDir, 1, &err, nullptr, std::move(decoding));
  // Error 11: a holder may let go once it is named, or the file was this
  // program's own executable and has been moved out of the way.
  if (!ok && err == ARCHIVE_EAGAIN) {
    ok = ArchiveExtractAll(archive, destDir, 1, &err, ReportFileInUse);
  }
  if (!ok) {
    LogPrint("Failed to extract archive `%s' due to error %d: %s\n", archivePath, err,
             strerror(err));
  }
  int closeErr = 0;
  ArchiveClose(archive, 0, &closeErr);
  return ok;
}

int ArchiveExtractAll(Archive* archive, const char* destDir, int overwrite, int* err,
                      ExtractFailureCallback onFailure) {
  return ExtractAllWith(archive, destDir, overwrite, err, onFailure, nullptr);
}

int ArchiveExtractMember(Archive* archive, const char* name, const char* target, int overwrite,
                         int* err) {
  *err = 0;
  if (!archive || !name) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  if (strcmp(name, "*") == 0) return ArchiveExtractAll(archive, target, overwrite, err, nullptr);
  if (!target) target = name;
  if (strcmp(name, SHELL_MEMBER) == 0) return 1;
  ArchiveMember* member = ArchiveFindMember(archive, name);
  if (!member) return 0;
  bool intoDirectory = IsDirectory(target);
  std::string placed = intoDirectory ? JoinTarget(target, name) : std::string(target);
  if (placed.empty()) {
    *err = ENAMETOOLONG;
    return 0;
  }
  // A held target is listed in the locked-file list of the directory it is
  // written in.
  std::string root = intoDirectory ? std::string(target) : DirectoryOfPath(placed);
  return ExtractMemberTo(archive, member, placed, root.c_str(), overwrite, err);
}
