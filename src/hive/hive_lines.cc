/*
 * Cuts a byte stream into lines. ReadLine looks for a line feed in the block and calls Refill only
 * when the block is used up. Refill overwrites the block, so the part of a line before that edge
 * must already be in the spill.
 */
#include "hive/hive_lines.h"

#include <cstring>

void LineSourceBegin(LineSource* source, os::Stream* stream, uint64_t* budget) {
  source->stream = stream;
  source->budget = budget;
  source->at = 0;
  source->end = 0;
  source->ended = false;
}

namespace {

// Refills the block; false at the end of the file (*result LINE_END) or on a
// failure (*result says which).
bool Refill(LineSource* source, int* result) {
  source->at = source->end = 0;
  *result = LINE_END;
  if (source->ended) return false;
  size_t want = LineSource::kBlockSize;
  // One byte beyond the budget reveals an overrun: with 10 left, a file of 10 bytes reads 10 of 11
  // and ends, while a longer one reads 11 and is refused.
  if (*source->budget < want) want = static_cast<size_t>(*source->budget) + 1;
  size_t got = 0;
  if (os::StreamRead(source->stream, source->block, want, &got) != 0) {
    *result = LINE_FAILED;
    return false;
  }
  if (got < want) source->ended = true;
  if (got > *source->budget) {
    *result = LINE_TOO_MUCH;
    return false;
  }
  *source->budget -= got;
  source->end = got;
  return got > 0;
}

}  // namespace

int ReadLine(LineSource* source, char** line, size_t* length) {
  source->spill.clear();
  for (;;) {
    if (source->at == source->end) {
      int result;
      if (!Refill(source, &result)) {
        // A last line without a line feed is still returned; the next call reports LINE_END.
        if (result != LINE_END || source->spill.empty()) return result;
        break;
      }
    }
    char* from = source->block + source->at;
    size_t count = source->end - source->at;
    const char* feed = static_cast<const char*>(memchr(from, '\n', count));
    size_t take = feed ? static_cast<size_t>(feed - from) + 1 : count;
    if (memchr(from, '\0', take)) return LINE_NUL;
    source->at += take;
    if (feed && source->spill.empty()) {
      *line = from;
      *length = take;
      return LINE_READ;
    }
    source->spill.append(from, take);
    if (feed) break;
  }
  *line = source->spill.data();
  *length = source->spill.size();
  return LINE_READ;
}
