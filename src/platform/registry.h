#pragma once

#include <cstdint>
#include <string>

// The local-machine registry: reading one value and deleting one key, both under
// HKEY_LOCAL_MACHINE. Key paths use '\' (or '/') between their segments and are
// compared without regard to case. Errors are Win32 error numbers on both
// targets. On Linux the registry is the hive file "registry.hive" in
// os::SystemDirectory(): a top-level section HKEY_LOCAL_MACHINE, one nested
// section per key segment, and the key's values as hive values.
namespace os {

constexpr uint32_t REGISTRY_KEY_READ = 0x20019;        // KEY_READ
constexpr uint32_t REGISTRY_KEY_ALL_ACCESS = 0xF003F;  // KEY_ALL_ACCESS

// Where a registry operation stopped: at opening the key, or at the value or
// sub-key inside it.
enum RegistryStage { REGISTRY_AT_KEY = 0, REGISTRY_AT_ENTRY = 1 };

struct RegistryResult {
  uint32_t error;  // 0 on success, else the Win32 error
  int stage;       // RegistryStage of the failure; REGISTRY_AT_ENTRY on success
};

// Opens keyPath with KEY_READ and reads its value valueName whole into *value
// (the value's type is ignored; trailing NULs are dropped).
RegistryResult RegistryReadValue(const char* keyPath, const char* valueName, std::string* value);

// Opens keyPath with KEY_ALL_ACCESS and deletes its sub-key subKey with a plain
// single-key delete: a sub-key that has sub-keys of its own is refused
// (ERROR_DENIED), as Windows does, and so is an empty subKey (87,
// ERROR_INVALID_PARAMETER), which would name the opened key itself.
RegistryResult RegistryDeleteKey(const char* keyPath, const char* subKey);

}  // namespace os
