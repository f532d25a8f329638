#include "support/owner_access.h"

#ifdef _WIN32
#include "platform/win32/windows_gate.h"
// After the gate: these need the declarations it brings.
#include <aclapi.h>
#include <sddl.h>

#include <vector>
#else
#include <sys/stat.h>
#endif

namespace support {

#ifdef _WIN32

namespace {

bool CurrentUser(std::vector<BYTE>* user) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user->resize(size);
  bool ok = size > 0 && GetTokenInformation(token, TokenUser, user->data(), size, &size);
  CloseHandle(token);
  return ok;
}

// The well-known groups that would open the directory to other users.
bool IsOthers(PSID sid) {
  for (const char* text : {"S-1-1-0", "S-1-5-11", "S-1-5-32-545", "S-1-5-4"}) {
    PSID other = nullptr;
    if (!ConvertStringSidToSidA(text, &other)) continue;
    bool same = EqualSid(sid, other);
    LocalFree(other);
    if (same) return true;
  }
  return false;
}

}  // namespace

// Windows keeps the one entry that was set; Wine turns the DACL into Unix
// permissions and hands back entries for the user and the system account,
// so the test is: the user is granted, and no group of other users is.
bool OpenToOwnerOnly(const std::string& path, std::string* why) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    *why = "the security descriptor cannot be read";
    return false;
  }
  std::vector<BYTE> user;
  bool userGranted = false;
  *why = dacl == nullptr ? "no DACL: everyone has access" : "";
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) ||
        static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (IsOthers(sid)) *why = "an entry grants a group of other users";
    if ((user.size() > 0 || CurrentUser(&user)) &&
        EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) {
      userGranted = true;
    }
  }
  if (why->empty() && !userGranted) *why = "the current user is not granted";
  LocalFree(descriptor);
  return why->empty();
}

#else

bool OpenToOwnerOnly(const std::string& path, std::string* why) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    *why = "cannot stat";
    return false;
  }
  if ((status.st_mode & 0777) != 0700) {
    *why = "mode " + std::to_string(status.st_mode & 0777) + " (octal digits in decimal)";
    return false;
  }
  return true;
}

#endif

}  // namespace support
