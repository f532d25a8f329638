#include "platform/ownership.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/win32/owner_only.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// Frees what the security calls allocate.
struct LocalMemory {
  ~LocalMemory() {
    if (memory) LocalFree(memory);
  }
  HLOCAL memory = nullptr;
};

// The running account, SYSTEM or the Administrators group.
bool IsTrustedSid(PSID sid) {
  // If the user can't be read, only the two well-known accounts can still match.
  std::vector<BYTE> user;
  if (ProcessUser(&user) && EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) {
    return true;
  }
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Whether an entry of dacl lets someone other than the trusted accounts write.
bool OthersMayWrite(PACL dacl) {
  if (!dacl) return true;  // a null DACL lets everyone do everything
  // Changing the entry's security, owner or children counts as writing too. A read-and-execute
  // mask, 0x1200A9, shares no bit with these; a modify mask, 0x1301BF, does.
  constexpr DWORD kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                            FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                            WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header;
    // An entry that can't be read counts as a writer, the cautious answer.
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return true;
    // Deny entries are passed over, so a grant counts even where an earlier denial would cancel
    // it.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    if ((ace->Mask & kWrites) && !IsTrustedSid(&ace->SidStart)) return true;
  }
  return false;
}

// The account name of sid, or its string form.
std::string NameOf(PSID sid) {
  char name[256], domain[256];
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use;
  // A name too long for the buffers fails here as an unknown SID does, and the string form is
  // used.
  if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    return *domain ? std::string(domain) + "\\" + name : std::string(name);
  }
  LocalMemory text;
  char* string = nullptr;
  if (!ConvertSidToStringSidA(sid, &string)) return "an unknown account";
  text.memory = string;
  return string;
}

}  // namespace

namespace system {

uint32_t GetOwnership(const char* path, Ownership* ownership) {
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  ownership->isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A junction carries the directory attribute as well; testing the link first reports it as a
  // link alone.
  ownership->isDirectory = !ownership->isLink && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ownership->isRegular = !ownership->isLink && !ownership->isDirectory;
  // The security of the entry itself: a reparse point is opened, not followed.
  HANDLE file = CreateFileW(
      wide.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &security);
  // owner and dacl point into this one allocation, so it must stay until NameOf is done; closing
  // the file doesn't affect it.
  LocalMemory descriptor;
  descriptor.memory = security;
  CloseHandle(file);
  if (error != ERROR_SUCCESS) return error;
  ownership->ownerTrusted = owner && IsTrustedSid(owner);
  ownership->othersMayWrite = OthersMayWrite(dacl);
  ownership->owner = owner ? NameOf(owner) : "no owner";
  return 0;
}

}  // namespace system

}  // namespace os
