#pragma once

#include <vector>

#include "platform/win32/windows_gate.h"

namespace os {

// The security descriptor of a directory that only its owner may use: an
// access-allowed entry for the process's user (and, when asked, for the
// Administrators group and SYSTEM), inherited by everything made inside it,
// and nothing inherited from the parent.
class OwnerOnlySecurity {
 public:
  // Builds the descriptor; false when the process's user can't be told.
  bool Build(bool withAdministrators);

  // Attributes that carry the descriptor, for CreateDirectoryW.
  SECURITY_ATTRIBUTES* Attributes();

 private:
  std::vector<BYTE> user_;
  std::vector<BYTE> administrators_;
  std::vector<BYTE> system_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// The TOKEN_USER record of the process's user in *tokenUser; false when
// it can't be read.
bool ProcessUser(std::vector<BYTE>* tokenUser);

// A well-known SID of kind in *sid; false when it can't be made.
bool WellKnownSid(WELL_KNOWN_SID_TYPE kind, std::vector<BYTE>* sid);

}  // namespace os
