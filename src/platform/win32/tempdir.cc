#include "platform/tempdir.h"

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "platform/system_calls.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

constexpr int kAttempts = 100;

uint32_t Seed() {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(now) ^ (GetCurrentProcessId() << 12);
}

// The security descriptor of a directory that only its owner may use: one
// access-allowed entry for the process's user, inherited by everything made
// inside it, and nothing inherited from the parent.
class OwnerOnly {
 public:
  bool Build() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    bool ok = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!ok) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    return InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                 GENERIC_ALL, sid) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }

  SECURITY_ATTRIBUTES* Attributes() {
    attributes_ = {sizeof(attributes_), &descriptor_, FALSE};
    return &attributes_;
  }

 private:
  std::vector<BYTE> user_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

namespace system {

uint32_t MakePrivateDirectory(const char* parent, const char* prefix, size_t maxLength,
                              std::string* made) {
  static std::minstd_rand numbers(Seed());
  OwnerOnly security;
  // Without a descriptor of our own the directory gets the default of its
  // parent, normally the user's own temporary directory.
  SECURITY_ATTRIBUTES* attributes = security.Build() ? security.Attributes() : nullptr;
  std::string base = std::string(parent) + "\\" + prefix;
  uint32_t error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kAttempts && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string path = base + std::to_string(numbers() % 1000000000u);
    if (path.size() > maxLength) return ERROR_FILENAME_EXCED_RANGE;
    std::wstring wide;
    if (uint32_t failed = LongPath(path.c_str(), &wide)) return failed;
    if (CreateDirectoryW(wide.c_str(), attributes)) {
      *made = path;
      return 0;
    }
    error = GetLastError();
  }
  return error;
}

}  // namespace system

void AddTempDirCalls(PlatformCalls* calls) {
  calls->MakePrivateDirectory = system::MakePrivateDirectory;
}

}  // namespace os
