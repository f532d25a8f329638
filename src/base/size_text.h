#pragma once

#include <cstdint>
#include <string>

namespace os {

// bytes in the largest unit (KB, MB, GB, TB, by 1024) that keeps it at
// least 1, with one decimal; below 1 KB the whole number followed by
// byteUnit ("1.2 GB", "512 bytes").
std::string SizeText(uint64_t bytes, const char* byteUnit);

}  // namespace os
