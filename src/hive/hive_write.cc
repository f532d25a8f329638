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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a line can carry the name back whole, and *pad: a blank must
// come between a value's name and its "=", since the name ends in a
// backslash that would otherwise take the "=" as its pair (the reader drops
// the blank again). Blanks that begin a name, or end a value's name, are
// dropped by the reader; a dot that begins one below depth 0 counts as depth.
bool NameCarried(const char* name, size_t length, size_t depth, bool value, bool* pad) {
  *pad = false;
  if (length == 0 || IsBlank(name[0]) || (name[0] == '.' && depth > 0)) return false;
  if (length >= 8 && memcmp(name, "#include", 8) == 0) return false;
  if (value && IsBlank(name[length - 1])) return false;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '\n' || name[i] == '\0' || name[i] == '=') return false;
    if (name[i] != '\\') continue;
    if (i + 1 == length) *pad = value;
    ++i;
    if (i < length && (name[i] == '\n' || name[i] == '\0')) return false;
  }
  return true;
}

// A value loses a blank or a quote that begins it, and a CR that ends it
// when that CR ends the line: quotes around it keep them.
bool NeedsQuotes(const char* value, size_t length) {
  return length > 0 && (IsBlank(value[0]) || value[0] == '"' || value[length - 1] == '\r');
}

// Writes one entry's line; false when no line reads back as the entry.
bool PutEntry(Output* out, HiveEntry* entry, size_t depth) {
  const char* name = HiveEntryName(entry);
  size_t length = entry->name.length;
  bool value = entry->kind == HIVE_VALUE;
  bool pad;
  if (!NameCarried(name, length, depth, value, &pad)) return false;
  if (!value && depth >= size_t{HIVE_TEXT_DEPTHS}) return false;
  PutDots(out, depth);
  // Blanks before a line's first character end its depth count.
  if (name[0] == '.') Put(out, " ", 1);
  Put(out, name, length);
  if (value) {
    const char* text = HiveEntryValue(entry);
    size_t size = entry->value.length;
    if (memchr(text, '\n', size)) return false;
    Put(out, pad ? " =" : "=", pad ? 2 : 1);
    bool quoted = NeedsQuotes(text, size);
    if (quoted) Put(out, "\"", 1);
    Put(out, text, size);
    if (quoted) Put(out, "\"", 1);
  } else if (name[length - 1] == '\r' && strcmp(os::TextLineEnd(), "\n") == 0) {
    // The reader drops one CR before the line feed; where text mode adds
    // none, the name's own CR needs a second one.
    Put(out, "\r", 1);
  }
  Put(out, "\n", 1);
  return true;
}

void WriteSection(Output* out, Hive* section, size_t depth) {
  TableIter iter;
  HiveIterBegin(&iter, section);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    if (out->failed) break;
    if (!PutEntry(out, entry, depth)) {
      out->failed = true;
      break;
    }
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
