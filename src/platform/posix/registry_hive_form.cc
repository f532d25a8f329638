#include "platform/posix/registry_hive_form.h"

#include <string>

#include "base/hex_text.h"

namespace os {
namespace {

constexpr uint32_t REG_SZ = 1;
constexpr char kValueMarker[] = "\\value:";
constexpr char kKeyMarker[] = "\\key:";
constexpr char kDataMarker[] = "hex(";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

// Whether the hive reader takes name, at the start of a line after its
// dots, back as exactly this name: no blank or dot to begin with (those are
// indentation), no include line, no "=" (it would end the name).
bool ReadsBackAsName(const std::string& name) {
  return !name.empty() && !IsBlank(name[0]) && name[0] != '.' && !StartsWith(name, "#include") &&
         name.find('=') == std::string::npos && !HasLineBreakOrNul(name);
}

// Whether text, after a value line's "=", reads back unchanged: the reader
// drops blanks and a double quote that begin it.
bool ReadsBackAsText(const std::string& text) {
  if (!text.empty() && (IsBlank(text[0]) || text[0] == '"')) return false;
  return !HasLineBreakOrNul(text) && !StartsWith(text, kDataMarker);
}

}  // namespace

std::string HiveKeyName(const std::string& name) {
  if (ReadsBackAsName(name) && !StartsWith(name, kKeyMarker) && !StartsWith(name, kValueMarker))
    return name;
  return kKeyMarker + HexText(name);
}

std::string HiveValueName(const std::string& name, bool clashes) {
  // A value line's name loses the blanks that end it, and a final backslash
  // would pair with the "=" behind it.
  bool plain = ReadsBackAsName(name) && !IsBlank(name.back()) && name.back() != '\\' &&
               !StartsWith(name, kKeyMarker) && !StartsWith(name, kValueMarker);
  return plain && !clashes ? name : kValueMarker + HexText(name);
}

std::string RegistryNameOf(const std::string& hiveName) {
  std::string name;
  for (const std::string& marker : {std::string(kValueMarker), std::string(kKeyMarker)}) {
    if (StartsWith(hiveName, marker) && HexBytes(hiveName, marker.size(), &name)) return name;
  }
  return hiveName;
}

std::string HiveValueText(uint32_t type, const std::string& data) {
  if (type == REG_SZ && !data.empty() && data.back() == '\0') {
    std::string text = data.substr(0, data.size() - 1);
    if (ReadsBackAsText(text)) return text;
  }
  return kDataMarker + std::to_string(type) + "):" + HexText(data);
}

void RegistryValueOf(const std::string& text, uint32_t* type, std::string* data) {
  size_t close = text.find("):");
  if (StartsWith(text, kDataMarker) && close != std::string::npos && close > 4 && close <= 14) {
    std::string digits = text.substr(4, close - 4);
    if (digits.find_first_not_of("0123456789") == std::string::npos &&
        std::stoull(digits) <= UINT32_MAX && HexBytes(text, close + 2, data)) {
      *type = static_cast<uint32_t>(std::stoull(digits));
      return;
    }
  }
  *type = REG_SZ;
  *data = text + '\0';
}

}  // namespace os
