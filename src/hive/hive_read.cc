#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hive/hive_resolve.h"
#include "hive/hive_text.h"
#include "platform/files.h"

namespace {

// Sections nest at most this deep in one file: the reader keeps the open
// section of each depth from 0 to this minus 1.
constexpr int kOpenDepths = 127;

// Files nested through include lines beyond this are not read. A file that
// is already being read is refused by name; this also stops a cycle that
// reaches a file again under another spelling (letter case, links).
constexpr int kIncludeNesting = 64;

// The files being read, innermost first.
struct ReadFrame {
  std::string identity;
  const ReadFrame* outer;
  int nesting;
};
thread_local const ReadFrame* activeReads = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole line of any length; a long line is never split.
struct LineReader {
  FILE* file;
  char* data;
  size_t capacity;
  size_t length;
};

bool Grow(LineReader* reader) {
  size_t capacity = reader->capacity ? reader->capacity * 2 : 1024;
  char* data = static_cast<char*>(realloc(reader->data, capacity));
  if (!data) return false;
  reader->data = data;
  reader->capacity = capacity;
  return true;
}

// The next line with its line feed: 1, 0 at the end of the file, -1 when
// the file cannot be read or the line finds no memory.
int ReadLine(LineReader* reader) {
  reader->length = 0;
  for (;;) {
    if (reader->capacity - reader->length < 2 && !Grow(reader)) return -1;
    size_t room = reader->capacity - reader->length;
    if (room > INT_MAX) room = INT_MAX;
    char* at = reader->data + reader->length;
    if (!fgets(at, static_cast<int>(room), reader->file)) {
      if (ferror(reader->file)) return -1;
      return reader->length > 0 ? 1 : 0;
    }
    reader->length += strlen(at);
    if (reader->length > 0 && reader->data[reader->length - 1] == '\n') return 1;
  }
}

// One line cut into its parts, in place (name and value get their NUL).
struct HiveLine {
  long depth;
  char* name;
  size_t nameLength;
  char* value;  // null for a section or include line
};

// Counts the dots and blanks that begin line; returns where the name begins.
size_t CountDepth(const char* line, size_t length, long* depth) {
  size_t i = 0;
  *depth = 0;
  while (i < length && line[i] == '.') {
    if (*depth < LONG_MAX) ++*depth;
    for (++i; i < length && IsBlank(line[i]); ++i) {}
  }
  return i;
}

// Where the value begins once its leading blanks and an opening quote are
// dropped; *length loses a closing quote that ends the line.
size_t TrimValue(const char* line, size_t start, size_t* length) {
  while (start < *length && IsBlank(line[start])) ++start;
  if (start < *length && line[start] == '"') {
    ++start;
    if (*length > start && line[*length - 1] == '"') --*length;
  }
  return start;
}

// Splits the rest of line, from start, into name and value.
void SplitLine(char* line, size_t length, size_t start, HiveLine* parts) {
  while (start < length && IsBlank(line[start])) ++start;
  const size_t none = SIZE_MAX;
  size_t nameEnd = length;
  size_t equals = none;
  for (size_t i = start; i < length && equals == none; ++i) {
    if (line[i] == '\\') {
      if (i + 1 < length) ++i;
    } else if (line[i] == '=') {
      equals = i;
    }
  }
  if (equals != none) {
    nameEnd = equals;
    while (nameEnd > start + 1 && IsBlank(line[nameEnd - 1])) --nameEnd;
  }
  if (length > 0 && line[length - 1] == '\n') {
    --length;
    if (length > 0 && line[length - 1] == '\r') --length;
  }
  if (nameEnd > length) nameEnd = length;
  parts->value = nullptr;
  if (equals != none) {
    size_t value = TrimValue(line, equals + 1, &length);
    line[length] = '\0';
    parts->value = line + value;
  }
  parts->name = line + start;
  parts->nameLength = nameEnd - start;
  line[nameEnd] = '\0';
}

bool IsInclude(const HiveLine& parts) {
  return parts.nameLength >= 8 && memcmp(parts.name, "#include", 8) == 0;
}

bool AlreadyBeingRead(const std::string& identity) {
  for (const ReadFrame* frame = activeReads; frame; frame = frame->outer) {
    if (frame->identity == identity) return true;
  }
  return false;
}

void Include(Hive* root, const HiveLine& parts, Hive* section) {
  const char* path = parts.name + 8;
  while (IsBlank(*path)) ++path;
  HiveReadInto(root, path, section);
}

// The state of one file's reading.
struct Reader {
  Hive* root;
  Hive* base;
  Hive* open[kOpenDepths];
  long openDepth;
};

// Acts on one line; 1 to go on, 0 to stop at this line.
int TakeLine(Reader* reader, const HiveLine& parts) {
  bool include = IsInclude(parts);
  bool sectionLine = !parts.value && !include;
  // A section this deep would have no slot among the open sections.
  if (sectionLine && parts.depth >= kOpenDepths) return 0;
  Hive* section = reader->base;
  if (parts.depth > 0) {
    section = reader->open[parts.depth - 1];
    // Beneath a section line that opened nothing (its name holds a value):
    // the line has no section, so it and everything under it are skipped.
    if (!section) {
      if (sectionLine) {
        reader->open[parts.depth] = nullptr;
        reader->openDepth = parts.depth;
      }
      return 1;
    }
  }
  if (include) {
    Include(reader->root, parts, section);
    return 1;
  }
  if (parts.value) {
    return HiveStoreText(section, parts.name, uint32_t(parts.nameLength), parts.value) !=
           HIVE_NO_MEMORY;
  }
  Hive* opened = nullptr;
  if (HiveOpenSection(section, parts.name, uint32_t(parts.nameLength), &opened) == HIVE_NO_MEMORY)
    return 0;
  reader->open[parts.depth] = opened;
  reader->openDepth = parts.depth;
  return 1;
}

// Reads every line of file into the tree; 0, or the number of the line at
// which reading stopped.
int ReadLines(Hive* root, FILE* file, Hive* base) {
  Reader reader = {root, base ? base : root, {}, -1};
  LineReader lines = {file, nullptr, 0, 0};
  int result = 0;
  int lineNumber = 0;
  for (;;) {
    int got = ReadLine(&lines);
    if (got == 0) break;
    if (got < 0 || lineNumber == INT_MAX) {
      result = lineNumber == INT_MAX ? INT_MAX : lineNumber + 1;
      break;
    }
    ++lineNumber;
    HiveLine parts;
    size_t start = CountDepth(lines.data, lines.length, &parts.depth);
    if (parts.depth > reader.openDepth + 1) {
      result = lineNumber;
      break;
    }
    SplitLine(lines.data, lines.length, start, &parts);
    if (parts.nameLength == 0) continue;
    if (parts.nameLength > UINT32_MAX - 2 || !TakeLine(&reader, parts)) {
      result = lineNumber;
      break;
    }
  }
  free(lines.data);
  return result;
}

std::string IdentityOf(const char* path) {
  if (!path) return std::string();
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) absolute = path;
  return absolute;
}

}  // namespace

int HiveRead(Hive* root, const char* path) { return HiveReadInto(root, path, nullptr); }

int HiveReadInto(Hive* root, const char* path, Hive* base) {
  if (!root) return -1;
  ReadFrame frame = {IdentityOf(path), activeReads, activeReads ? activeReads->nesting + 1 : 0};
  if (frame.nesting >= kIncludeNesting || (path && AlreadyBeingRead(frame.identity))) return -1;
  FILE* file = path ? fopen(path, "r") : stdin;
  if (!file) return -1;
  activeReads = &frame;
  int result = ReadLines(root, file, base);
  activeReads = frame.outer;
  if (file != stdin) fclose(file);
  return result;
}
