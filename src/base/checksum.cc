#include "base/checksum.h"

namespace os {

uint32_t Crc32(const std::string& bytes) {
  // Bit by bit: records are a few hundred bytes.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace os
