#pragma once

#include <cstdint>
#include <string>

// How the Linux registry file holds names and values that its hive text
// cannot keep as they are. A plain REG_SZ value is its text, and a name the
// text format reads back unchanged is itself, so hand-written files stay
// readable. Everything else is hex behind a marker:
//   a value's name    \value:<hex>      (also when a sub-key has the same name)
//   a sub-key's name  \key:<hex>
//   a value's data    hex(<type>):<hex>
// A name or text that happens to begin with its marker is always encoded, so
// every stored form reads back as exactly what was stored.
namespace os {

// The hive name of a sub-key.
std::string HiveKeyName(const std::string& name);

// The hive name of a value; clashes is whether that would be the hive name of
// a sub-key of the same key, which one hive entry cannot be at the same time.
std::string HiveValueName(const std::string& name, bool clashes);

// The registry name of a hive entry's name, of either kind.
std::string RegistryNameOf(const std::string& hiveName);

// The hive text of a value of this type and data.
std::string HiveValueText(uint32_t type, const std::string& data);

// The type and data of a value held as hive text.
void RegistryValueOf(const std::string& text, uint32_t* type, std::string* data);

}  // namespace os
