/*
 * Works out from a member's name and the extraction root where the member is written, and sorts
 * the targets into those inside the root and those outside it. OutsideTarget makes that decision,
 * and MemberTarget, RefusedOutsideTargets and ReportOutsideTargets build on it.
 * RefusedOutsideTargets checks the way to outside targets, and its map must be made first, as
 * WrittenTargets takes it to leave the refused ones out. An empty string means that there is no
 * target. The count of disclosed targets is kept in the shared extraction state, where
 * ExtractionOutsideTargets reads it.
 */
#include "archive/member_targets.h"

#include <cerrno>
#include <cstring>

#include "archive/extraction_state.h"
#include "base/path_text.h"
#include "journal/file_helpers.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/path_form.h"
#include "platform/trust.h"

namespace {

// The nearest directory that is there on the way to target.
std::string NearestDirectory(const std::string& target) {
  std::string dir = DirectoryOfPath(target);
  // The directories of a target may not be made yet, so the climb goes up until one is there: with
  // only /opt there, /opt/a/b/f gives /opt/a/b, /opt/a, then /opt. A path that is its own parent
  // ends it, or the loop would never finish.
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
  // No text here means that the check itself failed, so the error number is logged in its place.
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

}  // namespace

std::string JoinTarget(const char* dir, const char* name) {
  // Two more than both lengths, for a separator and the closing zero: /opt and a.txt need 4 + 5 +
  // 2 = 11.
  std::vector<char> out(strlen(dir) + strlen(name) + 2);
  size_t n = PathJoin(dir, name, out.data(), out.size());
  if (n == 0 || n > os::MaxPathLength()) return "";
  return std::string(out.data(), n);
}

int RefuseClimbingName(const char* name, int* err) {
  if (NameStaysInside(name)) return 0;
  LogPrint("Member `%s' names a place outside the installation; refused.\n", name);
  *err = static_cast<int>(os::ERROR_BAD_ARGUMENT);
  return 1;
}

std::string OutsideTarget(const ArchiveMember* m, const char* destDir) {
  if ((m->flags & MEMBER_SKIP) || m->name == SHELL_MEMBER) return "";
  // A relative name that climbs also ends here as not outside; NameStaysInside is what keeps it
  // from being written.
  if (!PathIsAbsolute(m->name.c_str())) return "";
  std::string target = JoinTarget(destDir, m->name.c_str());
  if (target.empty()) return "";
  std::string absolute;
  if (os::AbsolutePath(target.c_str(), &absolute) != 0) return target;
  // An absolute name may still point below the root, and then counts as inside.
  return PathLiesWithin(absolute.c_str(), destDir) ? "" : absolute;
}

std::string MemberTarget(const ArchiveMember* m, const char* destDir) {
  std::string outside = OutsideTarget(m, destDir);
  return outside.empty() ? JoinTarget(destDir, m->name.c_str()) : outside;
}

std::map<std::string, int> RefusedOutsideTargets(Archive* archive, const char* destDir) {
  std::map<std::string, int> refused;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    std::string target = OutsideTarget(m, destDir);
    // Members that share a refused target are checked and logged once.
    if (target.empty() || refused.count(target)) continue;
    // Zero is never stored, so being in the map at all means refused.
    if (int err = RefuseUnsafeOutside(target)) refused[target] = err;
  }
  return refused;
}

std::vector<std::string> WrittenTargets(Archive* archive, const char* destDir,
                                        const std::map<std::string, int>& refused) {
  std::vector<std::string> targets;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if ((m->flags & MEMBER_SKIP) || m->name == SHELL_MEMBER) continue;
    if (!NameStaysInside(m->name.c_str())) continue;  // refused, never written
    std::string target = MemberTarget(m, destDir);
    if (!target.empty() && !refused.count(target)) targets.push_back(target);
  }
  return targets;
}

std::vector<ArchiveMember*> CompressedMembers(Archive* archive, const char* destDir) {
  std::vector<ArchiveMember*> members;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    // Stored members need no decoding, and decoding one that will not be written would be wasted.
    if ((m->flags & (MEMBER_SKIP | MEMBER_STORED)) || m->name == SHELL_MEMBER) continue;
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
    SharedExtraction().outsideTargets++;
  }
}

// Appends to *targets without clearing it, and leaves it alone when the archive can't be opened.
bool ArchiveTargetSizes(const char* archivePath, const char* destDir,
                        std::vector<std::pair<std::string, uint64_t>>* targets) {
  int err = 0;
  Archive* archive = ArchiveOpen(archivePath, ARCHIVE_READ, 0, &err);
  if (archive == nullptr) return false;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next) {
    if ((m->flags & MEMBER_SKIP) || m->name == SHELL_MEMBER) continue;
    if (!NameStaysInside(m->name.c_str())) continue;
    std::string target = JoinTarget(destDir, m->name.c_str());
    // Sizes can be negative: -1 converted as it is would become 18446744073709551615, so anything
    // below zero counts as 0.
    if (!target.empty()) targets->emplace_back(target, m->size > 0 ? uint64_t(m->size) : 0);
  }
  ArchiveClose(archive, 0, &err);
  return true;
}

int ExtractionOutsideTargets() { return SharedExtraction().outsideTargets; }
