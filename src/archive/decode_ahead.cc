#include "archive/decode_ahead.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "archive/worker_pool.h"
#include "platform/file_stream.h"

namespace {

// Members are handed to the pool in batches of about this many bytes: a
// large archive's first members are decoded while later ones are still
// read, a small archive goes in one batch with one wake.
constexpr long long kBatchBytes = DECODE_AHEAD_BUDGET / 8;

// A worker is woken for about this many bytes of a batch (input and decoded
// output), a millisecond or so of decoding: the writer waits for the first
// member of every archive, so an archive's members must be spread wide. With
// 256 KB, an archive of twenty 10 KB members woke two workers and a removal
// of 1,000 such components took 13.2 s; with 32 KB it took 5.6 s, the wakes
// costing well under one system call per file.
constexpr long long kBytesPerWorker = 32 << 10;

// One member decoded ahead.
struct AheadJob : PoolJob {
  const ArchiveMember* member = nullptr;
  long long extent = 0;    // its data: up to the next member's or the directory
  long long reserved = 0;  // extent and the decoded size the archive claims
  std::string input;
  bool cut = false;        // the reading stopped before the extent's end
  bool read = false;       // input read, or the result set by a failed seek
  bool submitted = false;  // handed to the pool
  bool atTurn = false;     // only the decoding from the archive can tell
  DecodedMember result;

  void Run() override {
    // The claimed size bounds the output: an archive that lies about it
    // can't make the bytes in memory pass the budget.
    int outcome = DecodeMemberInMemory(input, cut, size_t(member->size), &result.bytes);
    atTurn = outcome == MEMBER_DECODE_AT_TURN;
    if (atTurn) std::string().swap(result.bytes);
    result.error = atTurn ? 0 : outcome;
    std::string().swap(input);
  }
};

}  // namespace

struct DecodeAhead {
  Archive* archive;
  std::vector<std::unique_ptr<AheadJob>> jobs;  // in writing order
  size_t nextRead = 0;                          // the first job not read yet
  size_t nextTake = 0;                          // the first job not done yet
  long long held = 0;                           // reserved by jobs read, not done
};

namespace {

// What every archive being decoded ahead holds together: the next
// component's archive may be read ahead while one is written, within the
// one budget. Used by the thread that extracts alone.
long long heldByAll = 0;

// The end of the data that starts at offset: the next higher member offset,
// or the directory's.
long long DataEnd(const std::vector<int32_t>& offsets, int32_t offset, int32_t dirOffset) {
  auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
  return next == offsets.end() ? dirOffset : std::min(*next, dirOffset);
}

// Every member offset of archive, in ascending order.
std::vector<int32_t> SortedOffsets(Archive* archive) {
  std::vector<int32_t> offsets;
  for (ArchiveMember* m = ArchiveNextMember(archive, nullptr); m; m = m->next)
    offsets.push_back(m->offset);
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

// The job for member when it can be decoded ahead within its share; null
// when it is left to its turn.
std::unique_ptr<AheadJob> Plan(const ArchiveMember* member, const std::vector<int32_t>& offsets,
                               int32_t dirOffset) {
  if (member->offset < 0 || member->size < 0) return nullptr;
  long long extent = DataEnd(offsets, member->offset, dirOffset) - member->offset;
  long long reserved = extent + member->size;
  if (extent <= 0 || reserved > DecodeAheadMemberShare()) return nullptr;
  auto job = std::make_unique<AheadJob>();
  job->member = member;
  job->extent = extent;
  job->reserved = reserved;
  return job;
}

// Reads job's member data through the platform, in the pieces in which the
// decoding from the archive reads it; a failed read ends the input where it
// would end that decoding. False when the data can't be reached: the result
// is then the seek's error, as that decoding returns it.
bool ReadInput(os::Stream* file, AheadJob* job) {
  // Members lie one after the other: most need no seek.
  if (os::StreamTell(file) != job->member->offset && !ArchiveSeekTo(file, job->member->offset)) {
    job->result.error = ArchiveCurrentError();
    return false;
  }
  job->input.resize(size_t(job->extent));
  size_t have = 0;
  while (have < job->input.size()) {
    size_t want = std::min<size_t>(job->input.size() - have, MEMBER_PIECE);
    size_t got = 0;
    bool failed = os::StreamRead(file, &job->input[have], want, &got) != 0;
    // A failed read gives the decoder nothing; a short one (the file's
    // end) what it got.
    if (!failed) have += got;
    if (failed || got < want) {
      job->cut = true;
      break;
    }
  }
  job->input.resize(have);
  return true;
}

// Hands batch to the pool, with as many workers as its bytes are worth.
void Submit(std::vector<PoolJob*>* batch, long long* batchBytes) {
  PoolSubmit(*batch, int((*batchBytes + kBytesPerWorker - 1) / kBytesPerWorker));
  batch->clear();
  *batchBytes = 0;
}

// Reads members ahead while the budget has room and hands them to the pool.
void ReadAhead(DecodeAhead* ahead) {
  std::vector<PoolJob*> batch;
  long long batchBytes = 0;
  while (ahead->nextRead < ahead->jobs.size()) {
    AheadJob* job = ahead->jobs[ahead->nextRead].get();
    if (heldByAll + job->reserved > DECODE_AHEAD_BUDGET) break;
    ahead->nextRead++;
    ahead->held += job->reserved;
    heldByAll += job->reserved;
    job->read = true;
    if (!ReadInput(ahead->archive->file, job)) continue;
    job->submitted = true;
    batch.push_back(job);
    batchBytes += job->reserved;
    if (batchBytes >= kBatchBytes) Submit(&batch, &batchBytes);
  }
  Submit(&batch, &batchBytes);
}

// The job of member when it is the next to be written; else null.
AheadJob* Current(DecodeAhead* ahead, const ArchiveMember* member) {
  if (!ahead || ahead->nextTake >= ahead->jobs.size()) return nullptr;
  AheadJob* job = ahead->jobs[ahead->nextTake].get();
  return job->member == member ? job : nullptr;
}

}  // namespace

void DecodeAheadEnder::operator()(DecodeAhead* ahead) const {
  // A worker may still use a job that was read ahead but never written.
  for (size_t i = ahead->nextTake; i < ahead->nextRead; i++) {
    if (ahead->jobs[i]->submitted) PoolWithdraw(ahead->jobs[i].get());
  }
  heldByAll -= ahead->held;
  delete ahead;
}

long long DecodeAheadMemberShare() { return DECODE_AHEAD_BUDGET / (PoolWorkerCount() + 1); }

DecodeAheadHandle DecodeAheadStart(Archive* archive, const std::vector<ArchiveMember*>& members) {
  // On one core there is no one to decode ahead: members are decoded at
  // their turn, as they always were.
  if (PoolWorkerCount() == 0 || archive->created) return nullptr;
  DecodeAheadHandle ahead(new DecodeAhead{archive, {}});
  std::vector<int32_t> offsets = SortedOffsets(archive);
  for (const ArchiveMember* member : members) {
    if (auto job = Plan(member, offsets, archive->dirOffset)) ahead->jobs.push_back(std::move(job));
  }
  if (ahead->jobs.empty()) return nullptr;
  ReadAhead(ahead.get());
  return ahead;
}

DecodedMember* DecodeAheadWait(DecodeAhead* ahead, const ArchiveMember* member) {
  AheadJob* job = Current(ahead, member);
  if (!job || !job->read) return nullptr;
  if (job->submitted) PoolFinish(job);
  return job->atTurn ? nullptr : &job->result;
}

void DecodeAheadDone(DecodeAhead* ahead, const ArchiveMember* member) {
  AheadJob* job = Current(ahead, member);
  if (!job) return;
  if (job->read) {
    if (job->submitted) PoolWithdraw(job);
    ahead->held -= job->reserved;
    heldByAll -= job->reserved;
  } else {
    ahead->nextRead++;  // its turn came before the room for it
  }
  ahead->jobs[ahead->nextTake++].reset();
  // Reading ahead again only once a batch's worth of room is free keeps the
  // batches, and the wakes, few.
  if (DECODE_AHEAD_BUDGET - heldByAll >= kBatchBytes || ahead->held == 0) ReadAhead(ahead);
}
