#pragma once

#include <string>
#include <vector>

#include "platform/reboot.h"

// The records of the Linux pending-operations store. Each is framed:
//   "QPR1", a 4-byte little-endian length n, n bytes of payload (source,
//   NUL, target, NUL; the target empty for a delete), and a 4-byte CRC-32 of
//   the length and the payload,
// so that a record cut short or damaged on disk is recognised and passed over,
// never carried out as an operation that nobody scheduled. NUL is the one byte
// no path holds, so any name survives the trip.
namespace os {

// The framed record of one operation.
std::string EncodePendingRecord(const std::string& from, const std::string& to);

// The intact records of content, in order; damaged ones are passed over (the
// reading goes on at the next record marker after them).
std::vector<PendingOperation> DecodePendingRecords(const std::string& content);

}  // namespace os
