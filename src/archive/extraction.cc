#include "archive/extraction.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/decode_ahead.h"
#include "archive/member_data.h"
#include "archive/write_behind.h"
#include "base/c_errno.h"
#include "base/path_text.h"
#include "journal/deferred_deletion.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "log/progress.h"
#include "log/run_report.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/path_form.h"
#include "platform/reboot.h"
#include "platform/trust.h"
#include "product/in_use_report.h"

ExtractionCountdowns ExtractionCrashCountdowns = {0, 0};

namespace {

constexpr int kAsideAttempts = 10;
int outsideTargets = 0;
constexpr char kShellMember[] = "SHELL";

// The error number of a platform call that failed with the Win32 error
// failure: errno where the call set it (clear errno before the call), else
// the errno nearest to failure.
int ErrorOf(uint32_t failure) { return errno != 0 ? errno : os::NearestErrno(failure); }

// dir joined with name as PathJoin joins them, but never cut: empty when the
// result is longer than the platform accepts.
std::string JoinTarget(const char* dir, const char* name) {
  std::vector<char> out(strlen(dir) + strlen(name) + 2);
  size_t n = PathJoin(dir, name, out.data(), out.size());
  if (n == 0 || n > os::MaxPathLength()) return "";
  return std::string(out.data(), n);
}

// The locked-file list of the extraction root: target without the member's
// name, then InstallOXR/locked.log.
std::string LockedListPath(const std::string& target, const char* name) {
  size_t nameLength = strlen(name);
  size_t keep = target.size() > nameLength ? target.size() - nameLength : 0;
  return target.substr(0, keep) + "InstallOXR" + os::PathSeparator() + "locked.log";
}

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
  uint32_t failure = JournalRememberScheduled(aside.c_str(), nullptr)
                         ? os::ScheduleDeleteAtReboot(aside.c_str())
                         : uint32_t(os::ERROR_DENIED);
  if (failure != 0) {
    *err = ErrorOf(failure);
    os::StreamClose(out);
    os::RemoveFile(target.c_str());
    os::RenamePath(aside.c_str(), target.c_str());
    return nullptr;
  }
  NoteRestartWork();
  ReportRestartOperation(aside, nullptr);
  if (!LockedListAppend(list.c_str(), "Delete: %s\n", aside.c_str())) ReportUnlisted(list);
  return out;
}

// The target can't be moved: the content goes to the opened aside file, which
// takes the target's place at the next restart. The delete of the target is
// never left scheduled without the rename that follows it.
os::Stream* ReplaceAtRestart(os::Stream* out, const std::string& target, const std::string& aside,
                             const std::string& list, int* err) {
  errno = 0;
  // Both recorded before they are scheduled, so that an undo takes them back.
  bool recorded = JournalRememberScheduled(target.c_str(), nullptr) &&
                  JournalRememberScheduled(aside.c_str(), target.c_str());
  uint32_t failure =
      recorded ? os::ScheduleDeleteAtReboot(target.c_str()) : uint32_t(os::ERROR_DENIED);
  if (failure == 0) {
    errno = 0;
    failure = os::ScheduleRenameAtReboot(aside.c_str(), target.c_str());
    if (failure != 0) os::CancelScheduledOperation(target.c_str(), "");
  }
  if (failure != 0) {
    *err = ErrorOf(failure);
    os::StreamClose(out);
    os::RemoveFile(aside.c_str());
    return nullptr;
  }
  NoteRestartWork();
  ReportRestartOperation(target, nullptr);
  ReportRestartOperation(aside, target.c_str());
  if (!LockedListAppend(list.c_str(), "Delete: %s\nRename: %s to %s\n", target.c_str(),
                        aside.c_str(), target.c_str())) {
    ReportUnlisted(list);
  }
  return out;
}

// Writing through a target that a program holds, under up to ten aside names
// (the target's name with one to ten "X" added). Returns the output file, or
// null with *err: ARCHIVE_EAGAIN when no aside name could be used, so that
// the holders are named.
os::Stream* OpenAroundLock(const std::string& target, const char* name, int* err) {
  std::string list = LockedListPath(target, name);
  std::string aside = target;
  for (int attempt = 0; attempt < kAsideAttempts; attempt++) {
    aside += 'X';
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

// The archive that ExtractArchive extracts, which a write that fails behind
// names, and whether only administrators can change it.
std::string extracting;
bool extractingTrusted = true;

// The owner, mode and attributes a file written from the archive being
// extracted keeps of the one it replaces (saved as *saved): the old file's,
// but never the set-id bits when others could have written the archive, or
// their content would run with the old owner's rights. False when the
// journal saved no file there.
bool ReplacedAccess(const std::string& target, os::FileStatus* access) {
  os::FileStatus old{};
  if (!JournalSavedStatus(target.c_str(), &old)) return false;
  *access = extractingTrusted ? old : os::WithoutOwnerRights(old);
  if (access->mode != old.mode) {
    LogWrite("The set-id bits of %s are not kept: others can change the archive `%s'.\n",
             target.c_str(), extracting.c_str());
  }
  return true;
}

// Whether only administrators can change the archive at path: the file
// itself, and the directory it lies in with every directory on its way. A
// directory that passed can be changed by administrators alone, so its
// verdict holds for the rest of the process, and each further archive in it
// costs one look at the file.
bool ArchiveTrusted(const char* path) {
  static std::set<std::string> trustedDirs;
  std::vector<char> dir(std::strlen(path) + 1);
  std::string parent(dir.data(), PathDirPart(path, dir.data(), dir.size()));
  std::string problem;
  if (parent.empty() || (!trustedDirs.count(parent) &&
                         os::CheckDirectoryTrust(parent.c_str(), os::TrustUse::OwnDirectories,
                                                 &problem) != 0)) {
    return false;
  }
  trustedDirs.insert(parent);
  os::Ownership file{};
  return os::GetOwnership(path, &file) == 0 && file.isRegular && !file.isLink &&
         file.ownerTrusted && !file.othersMayWrite;
}

// A file written where the run deleted one is the one it replaces to
// everyone who uses it: it takes that file's owner, mode and attributes
// from the journal, not the administrator's and the umask's, through the
// stream it was written on. 0 or the error.
int KeepReplacedAccess(os::Stream* out, const std::string& target) {
  os::FileStatus access{};
  if (!ReplacedAccess(target, &access)) return 0;
  uint32_t error = os::SetNewFileAccess(out, access);
  return error == 0 ? 0 : ErrorOf(error);
}

// Writes the member's data (decoded: a compressed member's bytes decoded
// ahead, else null) to target, or around it when a program holds it; 0 or
// the error number.
int WriteMember(Archive* archive, const ArchiveMember* member, const std::string& target,
                const char* name, const DecodedMember* decoded) {
  os::Stream* out;
  uint32_t opened = os::StreamOpen(target.c_str(), "wb", &out);
  // A read-only target is written all the same: the journal has saved it
  // with its attributes, and the undo puts them back.
  if (opened == os::ERROR_DENIED && IsRegularFile(target.c_str()) &&
      os::MakeWritable(target.c_str()) == 0) {
    opened = os::StreamOpen(target.c_str(), "wb", &out);
  }
  int err = ArchiveCurrentError();
  // Only a file in use is worth waiting for the restart; any other failure
  // to open (a denied access, a full disk) is the failure of this member.
  if (opened == os::ERROR_SHARING) {
    out = OpenAroundLock(target, name, &err);
  }
  if (!out) return err;
  if (member->flags & MEMBER_STORED) {
    err = CopyStoredMember(archive, member, out);
  } else {
    err =
        decoded ? WriteDecodedMember(*decoded, out) : DecodeCompressedMember(archive, member, out);
  }
  // Given through the open file: its name may stand for another by now.
  if (err == 0 && opened == 0) err = KeepReplacedAccess(out, target);
  // Data still buffered reaches the file at the close: a failed close means
  // the file is not complete.
  uint32_t closed = os::StreamClose(out);
  if (closed != 0 && err == 0) err = os::NearestErrno(closed);
  return err;
}

// A member whose name climbs above the extraction root is never written, not
// even skipped over: the restore it belongs to would report a file as
// restored that never was. 1 when refused, with *err 87 and a log line.
int RefuseClimbingName(const char* name, int* err) {
  if (NameStaysInside(name)) return 0;
  LogPrint("Member `%s' names a place outside the installation; refused.\n", name);
  *err = static_cast<int>(os::ERROR_BAD_ARGUMENT);
  return 1;
}

// The largest stored member whose bytes are read into memory to be written
// behind; a larger one is copied at its turn, as it always was.
constexpr int kStoredBehind = 4 << 20;

// Moves the member's bytes into *bytes when its write can go behind: decoded
// ahead without error, or stored and small enough to be read here.
bool BytesToWriteBehind(Archive* archive, const ArchiveMember* member, DecodedMember* decoded,
                        std::string* bytes) {
  if (member->flags & MEMBER_STORED) {
    return member->size <= kStoredBehind && ReadStoredMember(archive, member, bytes) == 0;
  }
  if (!decoded || decoded->error != 0) return false;
  *bytes = std::move(decoded->bytes);
  return true;
}

// A new file's write that goes to the writers behind.
struct BehindWrite {
  bool handed = false;
  std::string bytes;
  bool keepAccess = false;
  os::FileStatus access{};  // the owner and mode of the file it replaces
};

// Records target and makes its directories, then writes the member there,
// or readies a new file's write for the writers behind (behind->handed).
// 0 or the error number.
int RecordAndWrite(Archive* archive, const ArchiveMember* member, const std::string& target,
                   bool there, int overwrite, DecodedMember* decoded, BehindWrite* behind) {
  JournalChange change;
  // Nothing is written that the journal could not put back.
  errno = 0;
  if (!JournalRemember(target.c_str())) return ArchiveCurrentError();
  if (!overwrite && there) return ARCHIVE_EEXIST;
  errno = 0;
  if (!JournalMakeDirsForPath(target.c_str())) return ArchiveCurrentError();
  // A target that is not there can't be held by a program, nor be read-only:
  // its write needs nothing but the bytes.
  if (!there && WriteBehindActive() &&
      BytesToWriteBehind(archive, member, decoded, &behind->bytes)) {
    behind->keepAccess = ReplacedAccess(target, &behind->access);
    behind->handed = true;
    return 0;
  }
  return WriteMember(archive, member, target, member->name.c_str(), decoded);
}

// Extracts member to target, the member's own path, a compressed member from
// the bytes decoded ahead when there are any; 1, or 0 with *err. Call it
// outside any journal change. A directory at target is in the way, never a
// place to extract into: joining the name to it again would write the file
// somewhere no manifest names.
int ExtractMemberTo(Archive* archive, const ArchiveMember* member, std::string target,
                    int overwrite, int* err, DecodedMember* decoded = nullptr,
                    bool vacated = false) {
  const char* name = member->name.c_str();
  if (RefuseClimbingName(name, err)) return 0;
  // A target the run left empty (vacated) needs no look: the open below
  // takes nothing but a plain file, whatever was put there since.
  os::FileStatus status;
  bool there = !vacated && os::GetFileStatus(target.c_str(), &status) == 0;
  // A cut path would name another file: a target too long is refused whole.
  if (target.empty() || target.size() > os::MaxPathLength()) {
    *err = ENAMETOOLONG;
    return 0;
  }
  // A special file in the way is never opened: a FIFO would keep the write
  // waiting for a reader that never comes. A link is replaced as itself: the
  // journal moves it away before the member takes its name.
  if (there && !status.isRegular && !IsLink(target.c_str())) {
    *err = ARCHIVE_EEXIST;
    return 0;
  }
  BehindWrite behind;
  *err = RecordAndWrite(archive, member, target, there, overwrite, decoded, &behind);
  // Handed outside the change: it may wait for earlier writes.
  if (*err == 0 && behind.handed) {
    WriteBehindHand(target, std::move(behind.bytes), behind.keepAccess, behind.access, extracting);
  }
  if (*err == ARCHIVE_EFBIG && !(member->flags & MEMBER_STORED)) {
    LogPrint("Member `%s' decodes past its recorded size of %d bytes.\n", name, member->size);
  }
  if (*err == 0) {
    ReportFileWritten(target, there);
    ProgressBytes(member->size);
  }
  return *err == 0 ? 1 : 0;
}

// The target of a member written outside the extraction root (an absolute
// name elsewhere) by its absolute form, "." and ".." resolved, so that the
// disclosure, the journal and the write all spell it alike; empty for one
// inside the root or never written. One whose place can't be told counts
// as outside: it is disclosed and checked rather than let through.
std::string OutsideTarget(const ArchiveMember* m, const char* destDir) {
  if ((m->flags & MEMBER_SKIP) || m->name == kShellMember) return "";
  if (!PathIsAbsolute(m->name.c_str())) return "";
  std::string target = JoinTarget(destDir, m->name.c_str());
  if (target.empty()) return "";
  std::string absolute;
  if (os::AbsolutePath(target.c_str(), &absolute) != 0) return target;
  return PathLiesWithin(absolute.c_str(), destDir) ? "" : absolute;
}

// Where member m of an archive extracted into destDir is written: its
// outside target, else its name joined to destDir; empty when too long.
std::string MemberTarget(const ArchiveMember* m, const char* destDir) {
  std::string outside = OutsideTarget(m, destDir);
  return outside.empty() ? JoinTarget(destDir, m->name.c_str()) : outside;
}

// The nearest directory that is there on the way to target.
std::string NearestDirectory(const std::string& target) {
  std::string dir = DirectoryOfPath(target);
  while (!IsDirectory(dir.c_str())) {
    std::string up = DirectoryOfPath(dir);
    if (up == dir) break;
    dir = up;
  }
  return dir;
}

// An outside target is written, and undone, only through directories
// reached with no link on the way, and only where no other account can
// change that way: one that could would swap a directory on it for a link
// between the write and the undo. 0, or the error number after a line
// naming the directory and who can change it.
int RefuseUnsafeOutside(const std::string& target) {
  std::string problem;
  uint32_t error = os::ConfineDirectory(DirectoryOfPath(target).c_str());
  std::string dir = error == 0 ? NearestDirectory(target) : "";
  if (error == 0) error = os::CheckDirectoryTrust(dir.c_str(), os::TrustUse::OwnFiles, &problem);
  if (error == 0) return 0;
  if (problem.empty()) {
    LogPrint("Cannot check the way to `%s' outside the installation (win32 error %u); refused.\n",
             target.c_str(), error);
  } else {
    LogPrint(
        "Member target `%s' lies outside the installation where others can change its "
        "way: %s; refused.\n",
        target.c_str(), problem.c_str());
  }
  return EACCES;
}

// The outside targets of archive's members in destDir that are refused,
// each with its error number.
std::map<std::string, int> RefusedOutsideTargets(Archive* archive, const char* destDir) {
  std::map<std::string, int> refused;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    std::string target = OutsideTarget(m, destDir);
    if (target.empty() || refused.count(target)) continue;
    if (int err = RefuseUnsafeOutside(target)) refused[target] = err;
  }
  return refused;
}

// The targets that extracting every member of archive into destDir writes,
// but for those refused.
std::vector<std::string> Targets(Archive* archive, const char* destDir,
                                 const std::map<std::string, int>& refused) {
  std::vector<std::string> targets;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if ((m->flags & MEMBER_SKIP) || m->name == kShellMember) continue;
    if (!NameStaysInside(m->name.c_str())) continue;  // refused, never written
    std::string target = MemberTarget(m, destDir);
    if (!target.empty() && !refused.count(target)) targets.push_back(target);
  }
  return targets;
}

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

// The compressed members that extracting every member of archive into
// destDir writes, in their order.
std::vector<ArchiveMember*> CompressedMembers(Archive* archive, const char* destDir) {
  std::vector<ArchiveMember*> members;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if ((m->flags & (MEMBER_SKIP | MEMBER_STORED)) || m->name == kShellMember) continue;
    if (!NameStaysInside(m->name.c_str()) || JoinTarget(destDir, m->name.c_str()).empty()) continue;
    members.push_back(m);
  }
  return members;
}

// Lists the members whose targets lie outside the extraction root: absolute
// names are part of the format, but nobody should meet them unwarned.
void ReportOutsideTargets(Archive* archive, const char* destDir) {
  bool first = true;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    std::string target = OutsideTarget(m, destDir);
    if (target.empty()) continue;
    if (first) {
      LogStepWrite("Outside the installation:\n", "Members outside the installation:\n");
      first = false;
    }
    LogStepWrite("  %s\n", "  %s\n", target.c_str());
    outsideTargets++;
  }
}

// Names the archive about to be extracted, with what it holds, in the log
// and in the run's record.
void ReportArchive(Archive* archive, const char* archivePath, const char* destDir) {
  int members = 0;
  long long bytes = 0;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if ((m->flags & MEMBER_SKIP) || m->name == kShellMember) continue;
    members++;
    bytes += m->size;
  }
  const char* noun = members == 1 ? "member" : "members";
  LogStepWrite("Would restore archive `%s' (%d %s, %lld bytes).\n",
               "Extracting archive %s (%d %s, %lld bytes)\n", archivePath, members, noun, bytes);
  ReportOutsideTargets(archive, destDir);
  ReportArchiveUsed(archivePath, static_cast<uint64_t>(bytes));
}

// The test hooks: the n-th extraction of the run fails as if it had crashed.
void CountDownToCrash() {
  ExtractionCountdowns& countdowns = ExtractionCrashCountdowns;
  static int extractions = 0;
  extractions++;
  if (countdowns.segv != 0 && --countdowns.segv == 0) {
    printf("Crash with segv %d\n", extractions);
    fflush(stdout);
    raise(SIGSEGV);
  }
  if (countdowns.div0 != 0 && --countdowns.div0 == 0) {
    printf("Crash with div0 %d\n", extractions);
    fflush(stdout);
    raise(SIGFPE);
  }
}

// ArchiveExtractAll, its members' decoding begun already when started is
// not null.
int ExtractAllWith(Archive* archive, const char* destDir, int overwrite, int* err,
                   ExtractFailureCallback onFailure, DecodeAheadHandle started);

// An archive opened, and its members' decoding begun, before its turn.
struct OpenedAhead {
  std::string path;
  std::string destDir;
  Archive* archive;
  DecodeAheadHandle decoding;
};

// The archives opened ahead, oldest first; EXTRACTION_OPENED_AHEAD at most.
std::deque<OpenedAhead> openedAhead;

void CloseAhead(OpenedAhead* opened) {
  opened->decoding.reset();
  int err = 0;
  ArchiveClose(opened->archive, 0, &err);
}

// The archive at archivePath as opened ahead for destDir, with its decoding
// in *decoding; else opened now (null after the message when it can't be).
Archive* OpenForExtraction(const char* archivePath, const char* destDir,
                           DecodeAheadHandle* decoding) {
  for (auto it = openedAhead.begin(); it != openedAhead.end(); ++it) {
    if (it->path != archivePath || it->destDir != destDir) continue;
    Archive* archive = it->archive;
    *decoding = std::move(it->decoding);
    openedAhead.erase(it);
    return archive;
  }
  int err = 0;
  Archive* archive = ArchiveOpen(archivePath, ARCHIVE_READ, 0, &err);
  if (!archive) {
    LogPrint("Error %d (%s) opening archive: %s\n", err, strerror(err),
             archivePath ? archivePath : "");
  }
  return archive;
}

}  // namespace

void ExtractArchiveAhead(const char* archivePath, const char* destDir) {
  for (const OpenedAhead& opened : openedAhead) {
    if (opened.path == archivePath && opened.destDir == destDir) return;
  }
  int err = 0;
  // One that can't be opened now is opened again at its turn, which reports it.
  Archive* archive = ArchiveOpen(archivePath, ARCHIVE_READ, 0, &err);
  if (!archive) return;
  if (openedAhead.size() >= EXTRACTION_OPENED_AHEAD) {
    CloseAhead(&openedAhead.front());
    openedAhead.pop_front();
  }
  DecodeAheadHandle decoding = DecodeAheadStart(archive, CompressedMembers(archive, destDir));
  openedAhead.push_back({archivePath, destDir, archive, std::move(decoding)});
}

void ExtractionDropAhead() {
  for (OpenedAhead& opened : openedAhead) CloseAhead(&opened);
  openedAhead.clear();
}

int ExtractArchive(const char* archivePath, const char* destDir) {
  CountDownToCrash();
  int err = 0;
  DecodeAheadHandle decoding;
  Archive* archive = OpenForExtraction(archivePath, destDir, &decoding);
  if (!archive) return 0;
  ReportArchive(archive, archivePath, destDir);
  extracting = archivePath;
  extractingTrusted = ArchiveTrusted(archivePath);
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

int ExtractionOutsideTargets() { return outsideTargets; }

int ArchiveExtractAll(Archive* archive, const char* destDir, int overwrite, int* err,
                      ExtractFailureCallback onFailure) {
  return ExtractAllWith(archive, destDir, overwrite, err, onFailure, nullptr);
}

namespace {

int ExtractAllWith(Archive* archive, const char* destDir, int overwrite, int* err,
                   ExtractFailureCallback onFailure, DecodeAheadHandle started) {
  if (!archive || !destDir) return 0;
  // Every target is saved first and made durable in one flush; the members
  // then find themselves recorded already.
  errno = 0;
  std::map<std::string, int> unsafe = RefusedOutsideTargets(archive, destDir);
  std::vector<std::string> targets = Targets(archive, destDir, unsafe);
  // A file still being written behind is whole before anything looks at it.
  WriteBehindAwait(targets);
  // Asked before the batch records the targets again, which ends it.
  std::set<std::string> vacated;
  for (const std::string& target : targets)
    if (JournalVacated(target.c_str())) vacated.insert(target);
  if (!JournalRememberAll(targets)) {
    *err = ArchiveCurrentError();
    NameUnsavedTarget(targets, err);
    return 0;
  }
  DecodeAheadHandle ahead =
      started ? std::move(started) : DecodeAheadStart(archive, CompressedMembers(archive, destDir));
  int result = 1;
  int lastFailure = 0;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if (m->flags & MEMBER_SKIP) continue;
    std::string target = MemberTarget(m, destDir);
    *err = 0;
    bool written = m->name == kShellMember;
    bool refused = !written && RefuseClimbingName(m->name.c_str(), err);
    if (!written && !refused && unsafe.count(target)) {
      *err = unsafe[target];
      refused = true;
      // Its turn passes, so that the members after it find their bytes.
      DecodeAheadWait(ahead.get(), m);
      DecodeAheadDone(ahead.get(), m);
    }
    if (!written && !refused && !target.empty()) {
      // Waited for here, before the member's journal change begins: an
      // interrupt's undo must never wait for a worker.
      DecodedMember* decoded = DecodeAheadWait(ahead.get(), m);
      // Two members of one name: the first one's write ends first.
      WriteBehindAwait({target});
      std::string outside = OutsideTarget(m, destDir);
      if (!outside.empty()) LogWrite("Writing outside the installation: %s\n", outside.c_str());
      // Once written, a target is no longer empty for a later member.
      bool empty = vacated.erase(target) > 0;
      written = ExtractMemberTo(archive, m, target, overwrite, err, decoded, empty);
      DecodeAheadDone(ahead.get(), m);
    } else if (!written && !refused) {
      *err = ENAMETOOLONG;
    }
    if (written) continue;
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

}  // namespace

int ArchiveExtractMember(Archive* archive, const char* name, const char* target, int overwrite,
                         int* err) {
  *err = 0;
  if (!archive || !name) {
    *err = ARCHIVE_EINVAL;
    return 0;
  }
  if (strcmp(name, "*") == 0) return ArchiveExtractAll(archive, target, overwrite, err, nullptr);
  if (!target) target = name;
  if (strcmp(name, kShellMember) == 0) return 1;
  ArchiveMember* member = ArchiveFindMember(archive, name);
  if (!member) return 0;
  std::string placed = target;
  if (IsDirectory(target)) placed = JoinTarget(target, name);
  if (placed.empty()) {
    *err = ENAMETOOLONG;
    return 0;
  }
  return ExtractMemberTo(archive, member, placed, overwrite, err);
}

bool ArchiveTargetSizes(const char* archivePath, const char* destDir,
                        std::vector<std::pair<std::string, uint64_t>>* targets) {
  int err = 0;
  Archive* archive = ArchiveOpen(archivePath, ARCHIVE_READ, 0, &err);
  if (archive == nullptr) return false;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if ((m->flags & MEMBER_SKIP) || m->name == kShellMember) continue;
    if (!NameStaysInside(m->name.c_str())) continue;
    std::string target = JoinTarget(destDir, m->name.c_str());
    if (!target.empty()) targets->emplace_back(target, m->size > 0 ? uint64_t(m->size) : 0);
  }
  ArchiveClose(archive, 0, &err);
  return true;
}
