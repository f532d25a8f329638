#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A registry key's whole content as plain data, and the forms it is kept and
// checked in, alike on both targets: what the platform's registry reads and
// writes, and what the journal keeps of a deleted key.
namespace os {

// One value of a key: its name, its registry type (REG_SZ 1, REG_BINARY 3,
// REG_DWORD 4, REG_MULTI_SZ 7, ...) and its bytes.
struct RegistryValue {
  std::string name;
  uint32_t type;
  std::string data;
};

struct RegistrySubKey;

// A key's values and its sub-keys, whole, in the order the registry lists them.
struct RegistryKeyContent {
  std::vector<RegistryValue> values;
  std::vector<RegistrySubKey> subKeys;
};

// A sub-key's name (first) and content (second). A pair of its own: a
// std::pair cannot hold the content before that type is complete, which
// clang's build refuses.
struct RegistrySubKey {
  RegistrySubKey() = default;
  RegistrySubKey(std::string name, RegistryKeyContent content)
      : first(std::move(name)), second(std::move(content)) {}
  std::string first;
  RegistryKeyContent second;
};

// A text form of content that RegistryKeyContentParse reads back exactly,
// whatever bytes its names and data hold, so that a key can be kept in a
// file. It is plain lines with a checksum at the end, so a cut or damaged
// copy is recognised; CR LF line ends read like LF.
std::string RegistryKeyContentText(const RegistryKeyContent& content);

// Reads text made by RegistryKeyContentText into *content; false, with
// *content unspecified, when the text is damaged in any way.
bool RegistryKeyContentParse(const std::string& text, RegistryKeyContent* content);

// Whether every name below content can be written as it is: a value's name
// holds no NUL, and a sub-key's name is not empty and holds no NUL and no
// '\' (either would make the write land on another key or value).
bool RegistryNamesWritable(const RegistryKeyContent& content);

}  // namespace os
