#include "archive/member_writing.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "archive/extraction_state.h"
#include "archive/held_targets.h"
#include "archive/member_targets.h"
#include "archive/write_behind.h"
#include "base/c_errno.h"
#include "base/path_text.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "log/progress.h"
#include "log/run_report.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/trust.h"

namespace {

// The owner, mode and attributes a file written from the archive being
// extracted keeps of the one it replaces (saved as *saved): the old file's,
// but never the set-id bits when others could have written the archive, or
// their content would run with the old owner's rights. False when the
// journal saved no file there.
bool ReplacedAccess(const std::string& target, os::FileStatus* access) {
  os::FileStatus old{};
  if (!JournalSavedStatus(target.c_str(), &old)) return false;
  *access = SharedExtraction().archiveTrusted ? old : os::WithoutOwnerRights(old);
  if (access->mode != old.mode) {
    LogWrite("The set-id bits of %s are not kept: others can change the archive `%s'.\n",
             target.c_str(), SharedExtraction().archive.c_str());
  }
  return true;
}

// A file written where the run deleted one is the one it replaces to
// everyone who uses it: it takes that file's owner, mode and attributes
// from the journal, not the administrator's and the umask's, through the
// stream it was written on. 0 or the error.
int KeepReplacedAccess(os::Stream* out, const std::string& target) {
  os::FileStatus access{};
  if (!ReplacedAccess(target, &access)) return 0;
  uint32_t error = os::SetNewFileAccess(out, access);
  return error == 0 ? 0 : ErrnoOfCall(error);
}

// Writes the member's data (decoded: a compressed member's bytes decoded
// ahead, else null) to target, or around it when a program holds it (listed
// in root's locked-file list); 0 or the error number.
int WriteMember(Archive* archive, const ArchiveMember* member, const std::string& target,
                const char* root, const DecodedMember* decoded) {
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
    out = OpenAroundHolder(target, root, &err);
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
                   const char* root, bool there, int overwrite, DecodedMember* decoded,
                   BehindWrite* behind) {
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
  return WriteMember(archive, member, target, root, decoded);
}

// Whether target may be written: 0 with *there telling whether a file is
// there, else the error number.
int LookAtTarget(const std::string& target, bool vacated, bool* there) {
  // A target the run left empty (vacated) needs no look: the open below
  // takes nothing but a plain file, whatever was put there since.
  os::FileStatus status;
  *there = !vacated && os::GetFileStatus(target.c_str(), &status) == 0;
  // A cut path would name another file: a target too long is refused whole.
  if (target.empty() || target.size() > os::MaxPathLength()) return ENAMETOOLONG;
  // A special file in the way is never opened: a FIFO would keep the write
  // waiting for a reader that never comes. A link is replaced as itself: the
  // journal moves it away before the member takes its name.
  if (*there && !status.isRegular && !IsLink(target.c_str())) return ARCHIVE_EEXIST;
  return 0;
}

}  // namespace

bool ArchiveTrusted(const char* path) {
  std::set<std::string>& trustedDirs = SharedExtraction().trustedDirs;
  std::vector<char> dir(std::strlen(path) + 1);
  std::string parent(dir.data(), PathDirPart(path, dir.data(), dir.size()));
  std::string problem;
  if (parent.empty() ||
      (!trustedDirs.count(parent) &&
       os::CheckDirectoryTrust(parent.c_str(), os::TrustUse::OwnDirectories, &problem) != 0)) {
    return false;
  }
  trustedDirs.insert(parent);
  os::Ownership file{};
  return os::GetOwnership(path, &file) == 0 && file.isRegular && !file.isLink &&
         file.ownerTrusted && !file.othersMayWrite;
}

int ExtractMemberTo(Archive* archive, const ArchiveMember* member, const std::string& target,
                    const char* root, int overwrite, int* err, DecodedMember* decoded,
                    bool vacated) {
  const char* name = member->name.c_str();
  if (RefuseClimbingName(name, err)) return 0;
  bool there = false;
  if ((*err = LookAtTarget(target, vacated, &there)) != 0) return 0;
  BehindWrite behind;
  *err = RecordAndWrite(archive, member, target, root, there, overwrite, decoded, &behind);
  // Handed outside the change: it may wait for earlier writes.
  if (*err == 0 && behind.handed) {
    WriteBehindHand(target, std::move(behind.bytes), behind.keepAccess, behind.access,
                    SharedExtraction().archive);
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
