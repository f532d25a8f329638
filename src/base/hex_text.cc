/*
 * Turns bytes into lower-case hex and back, where a single bad digit refuses the whole text.
 */
#include "base/hex_text.h"

namespace os {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string HexText(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, so that the shift of a byte from 0x80 up stays within the table: 0xE9 gives "e9".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

bool HexBytes(const std::string& hex, size_t offset, std::string* bytes) {
  if (offset > hex.size() || (hex.size() - offset) % 2 != 0) return false;
  bytes->clear();
  bytes->reserve((hex.size() - offset) / 2);
  for (size_t i = offset; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    // The pairs before the bad one stay in *bytes.
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace os
