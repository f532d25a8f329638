#pragma once

#include <cstdint>
#include <string>

#include "base/registry_content.h"

// The local-machine registry: reading one value, reading and writing a whole
// key, and deleting one key, all under HKEY_LOCAL_MACHINE. Key paths use '\'
// (or '/') between their segments and are compared without regard to case.
// Errors are Win32 error numbers on both targets. On Linux the registry is the
// hive file "registry.hive" in os::SystemDirectory(): a top-level section
// HKEY_LOCAL_MACHINE, one nested section per key segment, and the key's values
// as hive values. A value that is a plain REG_SZ text is kept as that text;
// any other value, and any name the hive text cannot hold as it is, is kept in
// an encoded form (see posix/registry_hive_form.h).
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

// Reads the key keyPath\subKey with everything below it into *content;
// ERROR_FILE_NOT_FOUND (2) at REGISTRY_AT_KEY when it does not exist, any
// other failure of a value or sub-key at REGISTRY_AT_ENTRY.
RegistryResult RegistryReadKey(const char* keyPath, const char* subKey,
                               RegistryKeyContent* content);

// Creates keyPath\subKey (and sub-keys) as needed and sets every value of
// content; values and sub-keys already there that content lacks are left
// alone. A failure to create the key itself is at REGISTRY_AT_KEY.
RegistryResult RegistryWriteKey(const char* keyPath, const char* subKey,
                                const RegistryKeyContent& content);

}  // namespace os
