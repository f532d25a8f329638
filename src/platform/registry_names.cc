/*
 * Walks a key's content depth first and stops at the first name that could not be written as it
 * stands.
 */
#include "platform/registry_names.h"

#include <string>

namespace os {

bool RegistryNamesWritable(const RegistryKeyContent& content) {
  for (const RegistryValue& value : content.values)
    if (value.name.find('\0') != std::string::npos) return false;
  for (const auto& [name, subKey] : content.subKeys) {
    // The explicit length 2 keeps the leading NUL in the search set; without it the literal would
    // end there.
    if (name.empty() || name.find_first_of(std::string("\0\\", 2)) != std::string::npos)
      return false;
    if (!RegistryNamesWritable(subKey)) return false;
  }
  return true;
}

}  // namespace os
