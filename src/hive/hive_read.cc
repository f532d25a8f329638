#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "hive/hive_lines.h"
#include "hive/hive_resolve.h"
#include "hive/hive_text.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace {

// A tree deeper than the open sections could not be read back once written,
// so no read builds one, through include lines and base sections alike.
constexpr long kOpenDepths = HIVE_TEXT_DEPTHS;

// Files nested through include lines beyond this are not read. A file that
// is already being read is refused by name; this also stops a cycle that
// reaches a file again under another spelling (letter case, links).
constexpr int kIncludeNesting = 64;

// What one read may cost, whatever its include lines ask for: files read
// through them, and bytes of all its files together.
constexpr int kIncludeReads = 1000;
constexpr uint64_t kReadBytes = uint64_t{256} << 20;

// The cost of one whole read so far, shared by the files it includes.
struct ReadCost {
  int includeReads;
  uint64_t bytesLeft;
  bool spent;  // a limit was reached: every file of the read stops
};

// The files being read, innermost first.
struct ReadFrame {
  std::string identity;
  const ReadFrame* outer;
  int nesting;
  long baseDepth;  // depth of the file's base section below the root (root: -1)
  ReadCost* cost;
};
thread_local const ReadFrame* activeReads = nullptr;

// Why this thread's last read stopped; the innermost file's reason wins.
thread_local std::string readProblem;

// Notes why reading stopped at line of the file being read, unless a file
// it includes already said why. Returns 0, the result of a stopped line.
int Stop(int line, const char* why) {
  if (!readProblem.empty()) return 0;
  const std::string& file = activeReads->identity;
  readProblem = "line " + std::to_string(line) + " of " +
                (file.empty() ? std::string("standard input") : file) + ": " + why;
  return 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

// Reads the file named by the include line into section, which lies at
// depth below the root. 1 to go on: the file was read whole, or could not be
// opened, which skips it; 0 when reading it stopped at a line of its own.
int Include(Hive* root, const HiveLine& parts, Hive* section, long depth, int lineNumber);

// The state of one file's reading.
struct Reader {
  Hive* root;
  Hive* base;
  long baseDepth;
  Hive* open[kOpenDepths];
  long openDepth;
  int lineNumber;
};

// Why the line would build what the reader cannot take back from the
// writer, or null: a section or value below the deepest open section, or a
// name beginning with a dot anywhere but in the root, where no blank can go
// before it to keep the dot from counting as depth.
const char* BuildsTooDeep(const Reader& reader, const HiveLine& parts, bool sectionLine) {
  long depth = reader.baseDepth + 1 + parts.depth;
  if (depth >= (sectionLine ? kOpenDepths : kOpenDepths + 1))
    return "sections nest more than 127 levels deep";
  if (depth > 0 && parts.name[0] == '.') return "a name below the root begins with a dot";
  return nullptr;
}

// Acts on one line; 1 to go on, 0 to stop at this line.
int TakeLine(Reader* reader, const HiveLine& parts) {
  bool include = IsInclude(parts);
  bool sectionLine = !parts.value && !include;
  if (const char* why = include ? nullptr : BuildsTooDeep(*reader, parts, sectionLine))
    return Stop(reader->lineNumber, why);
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
  if (include)
    return Include(reader->root, parts, section, reader->baseDepth + parts.depth,
                   reader->lineNumber);
  if (parts.value) {
    if (HiveStoreText(section, parts.name, uint32_t(parts.nameLength), parts.value) ==
        HIVE_NO_MEMORY)
      return Stop(reader->lineNumber, "out of memory");
    return 1;
  }
  Hive* opened = nullptr;
  if (HiveOpenSection(section, parts.name, uint32_t(parts.nameLength), &opened) == HIVE_NO_MEMORY)
    return Stop(reader->lineNumber, "out of memory");
  reader->open[parts.depth] = opened;
  reader->openDepth = parts.depth;
  return 1;
}

// Reads every line of the stream into the tree; 0, or the number of the line
// at which reading stopped.
int ReadLines(Hive* root, os::Stream* stream, Hive* base, long baseDepth, ReadCost* cost) {
  Reader reader = {root, base ? base : root, baseDepth, {}, -1, 0};
  std::unique_ptr<LineSource> lines(new LineSource);
  LineSourceBegin(lines.get(), stream, &cost->bytesLeft);
  // The byte budget keeps the line count far below INT_MAX.
  for (reader.lineNumber = 1;; ++reader.lineNumber) {
    char* line;
    size_t length;
    int got = ReadLine(lines.get(), &line, &length);
    if (got == LINE_END) return 0;
    if (got != LINE_READ) {
      if (got == LINE_TOO_MUCH) cost->spent = true;
      Stop(reader.lineNumber, got == LINE_NUL        ? "a NUL byte inside the line"
                              : got == LINE_TOO_MUCH ? "more than 256 MB read in all"
                                                     : "the file could not be read");
      return reader.lineNumber;
    }
    HiveLine parts;
    size_t start = CountDepth(line, length, &parts.depth);
    if (parts.depth > reader.openDepth + 1) {
      Stop(reader.lineNumber, "deeper than one level below the last section line");
      return reader.lineNumber;
    }
    SplitLine(line, length, start, &parts);
    if (parts.nameLength == 0) continue;
    if (parts.nameLength > UINT32_MAX - 2) Stop(reader.lineNumber, "a name too long");
    if (parts.nameLength > UINT32_MAX - 2 || !TakeLine(&reader, parts)) return reader.lineNumber;
  }
}

std::string IdentityOf(const char* path) {
  if (!path) return std::string();
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) absolute = path;
  return absolute;
}

// The depth of section below root (root: -1), found by walking the tree; -1
// when section is not in it.
long DepthBelow(Hive* root, Hive* section, long depth) {
  if (section->table == root->table) return depth;
  long found = -2;
  TableIter iter;
  HiveIterBegin(&iter, root);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    if (entry->kind == HIVE_SECTION) found = DepthBelow(&entry->section, section, depth + 1);
    if (found != -2) break;
  }
  HiveIterEnd(&iter);
  return found;
}

// Opens path for reading: a regular file only, since a device or a pipe may
// never end; standard input when path is null.
uint32_t OpenForReading(const char* path, os::Stream** stream) {
  if (!path) return os::StreamOpenStandardInput(stream);
  *stream = nullptr;
  os::FileStatus status{};
  if (uint32_t error = os::GetFileStatus(path, &status)) return error;
  if (!status.isRegular) return os::ERROR_DENIED;
  return os::StreamOpen(path, "rb", stream);
}

// Reads path into base, which lies at baseDepth, as one file of the read
// whose cost is cost.
int ReadFile(Hive* root, const char* path, Hive* base, long baseDepth, ReadCost* cost) {
  ReadFrame frame = {IdentityOf(path), activeReads, activeReads ? activeReads->nesting + 1 : 0,
                     baseDepth, cost};
  if (frame.nesting >= kIncludeNesting || (path && AlreadyBeingRead(frame.identity))) return -1;
  os::Stream* stream;
  if (OpenForReading(path, &stream) != 0) return -1;
  activeReads = &frame;
  int result = ReadLines(root, stream, base, baseDepth, cost);
  activeReads = frame.outer;
  os::StreamClose(stream);
  return result;
}

int Include(Hive* root, const HiveLine& parts, Hive* section, long depth, int lineNumber) {
  const char* path = parts.name + 8;
  while (IsBlank(*path)) ++path;
  ReadCost* cost = activeReads->cost;
  if (cost->spent) return 0;
  if (++cost->includeReads > kIncludeReads) {
    cost->spent = true;
    return Stop(lineNumber, "more than 1000 included files read");
  }
  // An error inside the included file stops this read too: going on would
  // leave its remaining lines out of the tree without a word, and the tree
  // is what gets written back.
  return ReadFile(root, path, section, depth, cost) <= 0 && !cost->spent;
}

}  // namespace

int HiveRead(Hive* root, const char* path) { return HiveReadInto(root, path, nullptr); }

const char* HiveReadProblem() { return readProblem.c_str(); }

int HiveReadInto(Hive* root, const char* path, Hive* base) {
  if (!root) return -1;
  readProblem.clear();
  ReadCost cost = {0, kReadBytes, false};
  long baseDepth = base ? DepthBelow(root, base, -1) : -1;
  return ReadFile(root, path, base, baseDepth < -1 ? -1 : baseDepth, &cost);
}
