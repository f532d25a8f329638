#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hive/hive_text.h"
#include "platform/file_stream.h"

namespace {

// Lines are gathered into one block before they reach the stream, so that a
// line costs a few copies instead of several stream calls.
struct Output {
  os::Stream* file;  // null: standard output
  size_t used;
  bool failed;
  char block[64 * 1024];
};

void Flush(Output* out) {
  if (!out->failed && out->used) {
    out->failed = out->file ? os::StreamWrite(out->file, out->block, out->used) != 0
                            : fwrite(out->block, 1, out->used, stdout) != out->used;
  }
  out->used = 0;
}

void Put(Output* out, const char* bytes, size_t count) {
  while (count && !out->failed) {
    if (out->used == sizeof out->block) Flush(out);
    size_t room = sizeof out->block - out->used;
    size_t part = count < room ? count : room;
    memcpy(out->block + out->used, bytes, part);
    out->used += part;
    bytes += part;
    count -= part;
  }
}

void PutDots(Output* out, size_t depth) {
  static const char dots[] = "................................................................";
  while (depth) {
    size_t part = depth < sizeof dots - 1 ? depth : sizeof dots - 1;
    Put(out, dots, part);
    depth -= part;
  }
}

void WriteSection(Output* out, Hive* section, size_t depth) {
  TableIter iter;
  HiveIterBegin(&iter, section);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    if (out->failed) break;
    PutDots(out, depth);
    Put(out, HiveEntryName(entry), entry->name.length);
    if (entry->kind == HIVE_VALUE) {
      Put(out, "=", 1);
      Put(out, HiveEntryValue(entry), entry->value.length);
    }
    Put(out, "\n", 1);
    if (entry->kind == HIVE_SECTION) WriteSection(out, &entry->section, depth + 1);
  }
  HiveIterEnd(&iter);
}

}  // namespace

int HiveWrite(Hive* section, const char* path) {
  if (!section) return -1;
  // The block is had before the file is opened, which empties it.
  Output* out = static_cast<Output*>(malloc(sizeof(Output)));
  if (!out) return -1;
  out->file = nullptr;
  out->used = 0;
  out->failed = false;
  bool failed = true;
  if (!path || os::StreamOpen(path, "w", &out->file) == 0) {
    WriteSection(out, section, 0);
    Flush(out);
    failed = out->failed;
    if (!out->file) {
      failed = fflush(stdout) != 0 || failed;
    } else {
      failed = os::StreamClose(out->file) != 0 || failed;
    }
  }
  free(out);
  return failed ? -1 : 0;
}
