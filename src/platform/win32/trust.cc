#include "platform/trust.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "platform/files.h"
#include "platform/win32/owner_only.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// The rights that let an account change a directory's entries or the
// directory itself. Adding entries (files, directories) is left out where
// sharing is allowed: without deleting or renaming them, nobody can take
// the place of one the tool made.
constexpr DWORD kChangeRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
constexpr DWORD kAddRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | GENERIC_WRITE;

// The accounts that may own and write the tool's state: the process's user,
// the Administrators group, SYSTEM and the system's installer account.
class TrustedAccounts {
 public:
  bool Build() {
    PSID installer = nullptr;
    bool ok = ProcessUser(&user_) && WellKnownSid(WinBuiltinAdministratorsSid, &administrators_) &&
              WellKnownSid(WinLocalSystemSid, &system_) &&
              ConvertStringSidToSidW(
                  L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer);
    if (installer) {
      installer_.assign(static_cast<BYTE*>(installer),
                        static_cast<BYTE*>(installer) + GetLengthSid(installer));
      LocalFree(installer);
    }
    return ok;
  }

  bool Contain(PSID sid) const {
    return EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid) ||
           EqualSid(sid, const_cast<BYTE*>(administrators_.data())) ||
           EqualSid(sid, const_cast<BYTE*>(system_.data())) ||
           EqualSid(sid, const_cast<BYTE*>(installer_.data()));
  }

 private:
  std::vector<BYTE> user_, administrators_, system_, installer_;
};

// The text form of sid, for a message.
std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "an unknown account";
  std::string result = text;
  LocalFree(text);
  return result;
}

std::string Quoted(const std::string& path) { return "`" + path + "'"; }

// The first entry of dacl that lets an account outside trusted change the
// directory (or, unless sharing is allowed, add to it); its problem, or empty.
std::string WriterIn(const std::string& path, PACL dacl, const TrustedAccounts& trusted,
                     bool sharingAllowed) {
  if (dacl == nullptr) return Quoted(path) + " grants everyone every right (no DACL)";
  DWORD rights = kChangeRights | (sharingAllowed ? 0 : kAddRights);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return Quoted(path) + " has a DACL that can't be read";
    auto* header = static_cast<ACE_HEADER*>(ace);
    // An entry only inherited by what is made inside applies to nothing here.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = &allowed->SidStart;
    if ((allowed->Mask & rights) != 0 && !trusted.Contain(sid)) {
      return Quoted(path) + " can be written by " + SidText(sid);
    }
  }
  return std::string();
}

// How the chain's entries are judged: the drive's root is where the way
// starts, and some uses allow a file at its end.
struct Judging {
  bool sharingAllowed;  // kAddRights by others are harmless here
  bool fileAllowed;     // a plain file may stand here
  bool start;           // a drive's or share's root, whose reparse point starts the way
};

// What is wrong with the entry at path for the tool's use; empty when
// nothing is, else the problem (*error its error number).
std::string ProblemOf(const std::string& path, const TrustedAccounts& trusted, Judging judging,
                      uint32_t* error) {
  *error = ERROR_ACCESS_DENIED;
  std::wstring wide;
  if ((*error = LongPath(path.c_str(), &wide)) != 0) return Quoted(path) + " can't be named";
  DWORD attributes = GetFileAttributesW(wide.c_str());
  *error = ERROR_ACCESS_DENIED;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = GetLastError();
    return Quoted(path) + " can't be looked at";
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !judging.start)
    return Quoted(path) + " is a reparse point";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && !judging.fileAllowed)
    return Quoted(path) + " is not a directory";
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD failed = GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
  if (failed != ERROR_SUCCESS) {
    *error = failed;
    return Quoted(path) + " has a security descriptor that can't be read";
  }
  std::string problem;
  if (owner == nullptr || !trusted.Contain(owner)) {
    problem = Quoted(path) + " is owned by " + (owner ? SidText(owner) : "nobody");
  } else {
    problem = WriterIn(path, dacl, trusted, judging.sharingAllowed);
  }
  LocalFree(descriptor);
  return problem;
}

// Every directory from the drive or share root down to absolute, in order.
std::vector<std::string> ChainOf(const std::string& absolute) {
  std::vector<std::string> chain;
  size_t root = absolute.find('\\', absolute.rfind("\\\\", 0) == 0 ? 2 : 0);
  if (absolute.rfind("\\\\", 0) == 0 && root != std::string::npos) {
    root = absolute.find('\\', root + 1);  // past the share's name
  }
  if (root == std::string::npos) return {absolute};
  chain.push_back(absolute.substr(0, root + 1));
  for (size_t at = absolute.find('\\', root + 1); at != std::string::npos;
       at = absolute.find('\\', at + 1)) {
    chain.push_back(absolute.substr(0, at));
  }
  if (chain.back() != absolute && absolute.size() > root + 1) chain.push_back(absolute);
  return chain;
}

}  // namespace

namespace system {

uint32_t CheckDirectoryTrust(const char* path, TrustUse use, std::string* problem) {
  problem->clear();
  std::string absolute;
  if (uint32_t error = AbsolutePath(path, &absolute)) return error;
  while (absolute.size() > 3 && absolute.back() == '\\') absolute.pop_back();
  TrustedAccounts trusted;
  if (!trusted.Build()) return GetLastError();
  std::vector<std::string> chain = ChainOf(absolute);
  for (size_t i = 0; i < chain.size(); ++i) {
    bool last = i + 1 == chain.size();
    // Programs on Windows are no reparse points: a program's way is judged
    // as the installation's.
    bool installation = use == TrustUse::Installation || use == TrustUse::Program;
    Judging judging{!last || use == TrustUse::OwnDirectories, last && installation,
                    i == 0 && installation && chain.size() > 1};
    uint32_t error = 0;
    *problem = ProblemOf(chain[i], trusted, judging, &error);
    if (!problem->empty()) return error;
  }
  return ERROR_NONE;
}

uint32_t MakeOwnerOnlyDirectory(const char* path) {
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  OwnerOnlySecurity security;
  // Without a descriptor of its own the directory would inherit its
  // parent's, which under %ProgramData% lets every user add files.
  if (!security.Build(true)) return GetLastError();
  if (CreateDirectoryW(wide.c_str(), security.Attributes())) return ERROR_NONE;
  uint32_t error = GetLastError();
  return error == ERROR_ALREADY_EXISTS ? ERROR_EXISTS : error;
}

// The DACL the file inherited from the tool's directory is the one wanted.
uint32_t RestrictToOwner(const char*) { return ERROR_NONE; }

std::string StateDirectory() {
  wchar_t data[MAX_PATH];
  std::string narrow;
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data) != S_OK ||
      !Narrow(data, &narrow)) {
    return std::string();
  }
  return narrow + "\\Quorvel";
}

}  // namespace system

void LimitCreatedModes() {}

}  // namespace os
