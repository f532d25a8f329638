#pragma once

#include <memory>
#include <vector>

#include "archive/archive.h"
#include "archive/member_data.h"

// Decoding an archive's bzip2 members on the worker pool, ahead of the one
// thread that writes them into the installation. That thread reads each
// member's data into memory through the platform's reads, a worker decodes
// it there, and the writer applies the results in member order, so that the
// run's output, journal and platform calls stay those of a member-by-member
// extraction. At most DECODE_AHEAD_BUDGET bytes wait in memory, input and
// output together; a member that needs more than its share of them is
// decoded at its turn from the archive, as without a pool.

// The bytes of read-ahead input and decoded output held at once.
constexpr long long DECODE_AHEAD_BUDGET = 64ll << 20;

// The members of one archive being decoded ahead.
struct DecodeAhead;

// Waits for whatever a worker still decodes, then frees everything.
struct DecodeAheadEnder {
  void operator()(DecodeAhead* ahead) const;
};
using DecodeAheadHandle = std::unique_ptr<DecodeAhead, DecodeAheadEnder>;

// The most that one member's data and decoded bytes may take together to be
// decoded ahead: the budget shared by every thread that decodes.
long long DecodeAheadMemberShare();

// Starts decoding members (compressed members of archive, in the order in
// which they will be written) ahead: reads the first of them and hands them
// to the pool. Null when the process has no pool.
DecodeAheadHandle DecodeAheadStart(Archive* archive, const std::vector<ArchiveMember*>& members);

// member's decoded bytes, waited for when they are not ready yet; null when
// member is to be decoded from the archive at its turn (ahead may be null).
// The caller may take the bytes. Call it outside any journal change: it may
// wait for a worker.
DecodedMember* DecodeAheadWait(DecodeAhead* ahead, const ArchiveMember* member);

// Frees what member's decoding holds once it has been written, and reads
// further members ahead as the room allows (ahead may be null).
void DecodeAheadDone(DecodeAhead* ahead, const ArchiveMember* member);
