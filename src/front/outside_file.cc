#include "front/outside_file.h"

#include "base/path_text.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/path_form.h"
#include "platform/trust.h"

namespace {

std::string installation;

// Why the file at path may not be written in dir, a directory that others
// may add to but that keeps each entry to its owner: a file there that is
// not the running account's (shared says who else may write dir).
std::string ForeignFileIn(const char* path, const std::string& shared) {
  os::Ownership owner{};
  uint32_t error = os::GetOwnership(path, &owner);
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return "";
  if (error != 0) return shared;
  if (owner.ownerTrusted && !owner.isLink) return "";
  return "`" + std::string(path) + "' is owned by " + owner.owner + ", and " + shared;
}

}  // namespace

void NoteInstallationForOutsideFiles(const char* installDir) {
  installation = installDir ? installDir : "";
}

std::string OutsideFileRefusal(const char* path) {
  if (!installation.empty() && PathLiesWithin(path, installation.c_str())) return "";
  std::string dir = DirectoryOfPath(path);
  if (uint32_t error = os::ConfineDirectory(dir.c_str()))
    return "`" + dir + "' can't be reached (win32 error " + std::to_string(error) + ")";
  std::string shared;
  uint32_t looked = os::CheckDirectoryTrust(dir.c_str(), os::TrustUse::OwnFiles, &shared);
  if (looked == 0) return "";
  // Where nothing is there to write in, the write itself fails and says so.
  if (shared.empty() && (looked == os::ERROR_NO_FILE || looked == os::ERROR_NO_PATH)) return "";
  std::string problem;
  uint32_t error = os::CheckDirectoryTrust(dir.c_str(), os::TrustUse::OwnDirectories, &problem);
  if (error != 0 && problem.empty())
    return "`" + dir + "' can't be checked (win32 error " + std::to_string(error) + ")";
  if (error != 0) return problem;
  return ForeignFileIn(path, shared.empty() ? "`" + dir + "' can't be checked" : shared);
}
