#pragma once

#include <string>

// Bytes as lower-case hex digits, two per byte, for text forms that must keep
// any byte (NULs and line ends included) through a text file.
namespace os {

// The hex digits of bytes.
std::string HexText(const std::string& bytes);

// The bytes that hex holds from offset on; false unless all of it is pairs of
// lower-case hex digits.
bool HexBytes(const std::string& hex, size_t offset, std::string* bytes);

}  // namespace os
