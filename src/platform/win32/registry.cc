// The local-machine registry through advapi32.
#include "platform/registry.h"
#include "platform/seam.h"

#include <string>
#include <vector>

#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// Owns one open registry key.
class RegistryKey {
 public:
  LONG Open(const char* keyPath, REGSAM access) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, access, &key_);
  }
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool IsEmptyKeyName(const char* name) {
  for (; *name != '\0'; ++name)
    if (*name != '\\' && *name != '/') return false;
  return true;
}

// Reads the whole value: its size first, then the bytes; retried when the
// value grew in between.
LONG QueryWhole(HKEY key, const char* valueName, std::string* value) {
  for (;;) {
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    std::vector<BYTE> bytes(size + 1);
    DWORD got = size;
    status = RegQueryValueExA(key, valueName, nullptr, nullptr, bytes.data(), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return status;
    value->assign(reinterpret_cast<const char*>(bytes.data()), got);
    while (!value->empty() && value->back() == '\0') value->pop_back();
    return ERROR_SUCCESS;
  }
}

}  // namespace

RegistryResult RegistryReadValue(const char* keyPath, const char* valueName, std::string* value) {
  if (uint32_t error = SeamEnter("regread", keyPath)) return {error, REGISTRY_AT_KEY};
  RegistryKey key;
  LONG status = key.Open(keyPath, REGISTRY_KEY_READ);
  if (status != ERROR_SUCCESS) return {static_cast<uint32_t>(status), REGISTRY_AT_KEY};
  status = QueryWhole(key.get(), valueName, value);
  return {static_cast<uint32_t>(status), REGISTRY_AT_ENTRY};
}

RegistryResult RegistryDeleteKey(const char* keyPath, const char* subKey) {
  if (uint32_t error = SeamEnter("regdelete", subKey)) return {error, REGISTRY_AT_KEY};
  RegistryKey key;
  LONG status = key.Open(keyPath, REGISTRY_KEY_ALL_ACCESS);
  if (status != ERROR_SUCCESS) return {static_cast<uint32_t>(status), REGISTRY_AT_KEY};
  // An empty name would make the delete take the opened key itself.
  if (IsEmptyKeyName(subKey)) return {ERROR_INVALID_PARAMETER, REGISTRY_AT_ENTRY};
  status = RegDeleteKeyA(key.get(), subKey);
  return {static_cast<uint32_t>(status), REGISTRY_AT_ENTRY};
}

}  // namespace os
