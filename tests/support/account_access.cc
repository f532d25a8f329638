/*
 * Changes who owns a path or who may write to it, with one body per platform chosen at compile
 * time. Both functions report failure through their result alone.
 */
#include "support/account_access.h"

#ifdef _WIN32
#include "platform/win32/windows_gate.h"
// After the gate: these need the declarations it brings.
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace support {

#ifdef _WIN32

bool GiveToOtherAccount(const std::string&) { return false; }

bool LetEveryoneWrite(const std::string& path) {
  PACL old = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  EXPLICIT_ACCESS_A access{};
  access.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.ptstrName = const_cast<char*>("EVERYONE");
  PACL updated = nullptr;
  // The entry is merged into the existing list, so access granted earlier stays.
  bool ok = SetEntriesInAclA(1, &access, old, &updated) == ERROR_SUCCESS &&
            SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, updated,
                                  nullptr) == ERROR_SUCCESS;
  LocalFree(updated);
  // The old list points into the descriptor, so only the descriptor is freed, and not before the
  // merge has read it.
  LocalFree(descriptor);
  return ok;
}

#else

bool GiveToOtherAccount(const std::string& path) { return lchown(path.c_str(), 65534, 65534) == 0; }

bool LetEveryoneWrite(const std::string& path) {
  struct stat status {};
  // The mask drops the sticky bit along with setuid and setgid: 01755 becomes 0755, then 0757.
  return stat(path.c_str(), &status) == 0 &&
         chmod(path.c_str(), (status.st_mode & 0777) | 0002) == 0;
}

#endif

}  // namespace support
