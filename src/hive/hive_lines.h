#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_stream.h"

// The lines of a hive file as they are: each line's bytes up to and with its
// line feed, a long line whole, and whatever a line holds counted in its
// length, so that a NUL byte is seen rather than cutting the line short.

// Where one file's lines come from. A line that lies whole in the block is
// handed out where it stands; only one that a refill cuts is copied whole
// into the spill.
struct LineSource {
  os::Stream* stream;
  uint64_t* budget;  // bytes the whole read may still take, shared by its files
  static constexpr size_t kBlockSize = 16 * 1024;
  // One byte beyond what is read, so that a line at the block's end can be
  // cut with a NUL after its last character as a spilled line can.
  char block[kBlockSize + 1];
  size_t at;
  size_t end;
  bool ended;
  std::string spill;
};

enum { LINE_READ = 1, LINE_END = 0, LINE_FAILED = -1, LINE_NUL = -2, LINE_TOO_MUCH = -3 };

// Starts reading stream, each byte taken from *budget.
void LineSourceBegin(LineSource* source, os::Stream* stream, uint64_t* budget);

// The next line, at *line for *length bytes, writable, with one more
// writable byte after it; it stays until the next call. LINE_READ, LINE_END
// at the end of the file, LINE_FAILED when the file cannot be read, LINE_NUL
// for a line holding a NUL byte, LINE_TOO_MUCH once the budget is spent.
int ReadLine(LineSource* source, char** line, size_t* length);
