#pragma once

#include <cstdint>
#include <string>

namespace os {

// The CRC-32 of IEEE 802.3 over bytes: what frames the records that a crash
// may leave cut or damaged on disk, so that such a record is recognised.
uint32_t Crc32(const std::string& bytes);

}  // namespace os
