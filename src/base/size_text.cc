/*
 * Divides by 1024 until the value drops below it or the units run out.
 */
#include "base/size_text.h"

#include <cstdio>

namespace os {

std::string SizeText(uint64_t bytes, const char* byteUnit) {
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes), byteUnit);
    return text;
  }
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) value /= 1024, ++unit;
  // Rounding comes after the unit is chosen, so 1048575 bytes print as "1024.0 KB".
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace os
