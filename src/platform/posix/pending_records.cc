/*
 * Turns pending operations into checksummed byte records and back, both ways sharing one
 * little-endian layout. The decoder walks the content from the front: a record that passes every
 * check moves it just past that record, a failed one moves it to the next marker.
 */
#include "platform/posix/pending_records.h"

#include <cstdint>
#include <cstring>

#include "base/checksum.h"

namespace os {
namespace {

constexpr char kMarker[] = "QPR1";
constexpr size_t kMarkerSize = 4;
constexpr size_t kFrameSize = kMarkerSize + 4 + 4;  // marker, length, checksum

std::string LittleEndian(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
  return bytes;
}

uint32_t ReadLittleEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Without the unsigned cast, a byte of 0x80 or more could sign-extend and spoil the higher
  // bytes.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Decodes the record at at into *operation when it is whole and intact;
// *next then receives the offset after it.
bool DecodeAt(const std::string& content, size_t at, PendingOperation* operation, size_t* next) {
  if (content.size() - at < kFrameSize || content.compare(at, kMarkerSize, kMarker) != 0) return false;
  uint32_t length = ReadLittleEndian(content, at + kMarkerSize);
  // Subtracting keeps a huge damaged length from overflowing a sum; the frame size was checked
  // above.
  if (length > content.size() - at - kFrameSize) return false;
  std::string checked = content.substr(at + kMarkerSize, 4 + size_t(length));
  if (Crc32(checked) != ReadLittleEndian(content, at + kMarkerSize + 4 + length)) return false;
  std::string payload = checked.substr(4);
  size_t fromEnd = payload.find('\0');
  // The payload must hold exactly two NULs, the second at its end, after a nonempty source: "a",
  // NUL, NUL has fromEnd 1 and size 3, which gives an empty target.
  if (fromEnd == std::string::npos || fromEnd == 0 || payload.back() != '\0' ||
      payload.find('\0', fromEnd + 1) != payload.size() - 1) {
    return false;
  }
  *operation = {payload.substr(0, fromEnd), payload.substr(fromEnd + 1, payload.size() - fromEnd - 2),
                0};
  *next = at + kFrameSize + length;
  return true;
}

}  // namespace

std::string EncodePendingRecord(const std::string& from, const std::string& to) {
  std::string payload = from + '\0' + to + '\0';
  std::string checked = LittleEndian(uint32_t(payload.size())) + payload;
  return kMarker + checked + LittleEndian(Crc32(checked));
}

std::vector<PendingOperation> DecodePendingRecords(const std::string& content) {
  std::vector<PendingOperation> operations;
  size_t at = 0;
  while (at < content.size()) {
    PendingOperation operation;
    size_t next;
    if (DecodeAt(content, at, &operation, &next)) {
      operations.push_back(operation);
      at = next;
      continue;
    }
    // A failed record's length may itself be damaged, so the search restarts one byte on instead
    // of skipping by it.
    at = content.find(kMarker, at + 1);
    if (at == std::string::npos) break;
  }
  return operations;
}

}  // namespace os
