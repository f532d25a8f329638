/*
 * Builds a protected access list that grants full control to the process's user and, on request,
 * to Administrators and SYSTEM. Build fills the member buffers, and the descriptor and attributes
 * then point into this object, so it must outlive every use of what Attributes returns. Call
 * Attributes only once Build has returned true.
 */
#include "platform/win32/owner_only.h"

namespace os {

bool ProcessUser(std::vector<BYTE>* tokenUser) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // Asks only for the size: this call is expected to fail, and a size still 0 means there is
  // nothing to read.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  tokenUser->resize(size);
  bool ok = size > 0 && GetTokenInformation(token, TokenUser, tokenUser->data(), size, &size);
  CloseHandle(token);
  return ok;
}

bool WellKnownSid(WELL_KNOWN_SID_TYPE kind, std::vector<BYTE>* sid) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  sid->resize(size);
  return CreateWellKnownSid(kind, nullptr, sid->data(), &size) != 0;
}

bool OwnerOnlySecurity::Build(bool withAdministrators) {
  if (!ProcessUser(&user_)) return false;
  std::vector<PSID> sids{reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid};
  if (withAdministrators) {
    if (!WellKnownSid(WinBuiltinAdministratorsSid, &administrators_) ||
        !WellKnownSid(WinLocalSystemSid, &system_)) {
      return false;
    }
    sids.push_back(administrators_.data());
    sids.push_back(system_.data());
  }
  // ACCESS_ALLOWED_ACE already holds the first 4 bytes of its SID, so each entry has 4 bytes to
  // spare.
  DWORD size = sizeof(ACL);
  for (PSID sid : sids) size += sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  acl_.resize(size);
  PACL acl = reinterpret_cast<PACL>(acl_.data());
  if (!InitializeAcl(acl, size, ACL_REVISION)) return false;
  for (PSID sid : sids) {
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               GENERIC_ALL, sid)) {
      return false;
    }
  }
  return InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

SECURITY_ATTRIBUTES* OwnerOnlySecurity::Attributes() {
  attributes_ = {sizeof(attributes_), &descriptor_, FALSE};
  return &attributes_;
}

}  // namespace os
