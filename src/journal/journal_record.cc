/*
 * Turns journal records into lines of text and back. Writing escapes the three text fields, joins
 * them to the kind with tabs and puts a CRC-32 of that body in front. Reading cuts the text at
 * line feeds and takes a line only when its checksum, kind and escapes all hold, so a damaged line
 * yields no record.
 */
#include "journal/journal_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/checksum.h"

namespace {

// Fields are separated by tabs and lines by line feeds; any byte a path may
// hold is carried by escaping those two and the escape itself.
std::string Escape(const std::string& field) {
  std::string out;
  for (char c : field) {
    // A carriage return is escaped too, since JournalRecordsOf drops one at a line's end; a tab
    // becomes %09.
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char code[4];
      snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

bool Unescape(const std::string& field, std::string* out) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out->push_back(field[i]);
      continue;
    }
    // An escape needs two digits after it: "%4" at the end of a field fails.
    if (i + 2 >= field.size()) return false;
    char hex[3] = {field[i + 1], field[i + 2], '\0'};
    char* end = nullptr;
    long value = strtol(hex, &end, 16);
    if (end != hex + 2) return false;
    out->push_back(static_cast<char>(value));
    i += 2;
  }
  return true;
}

std::string Body(const JournalRecord& record) {
  return std::string(1, record.kind) + "\t" + Escape(record.path) + "\t" + Escape(record.second) +
         "\t" + Escape(record.third);
}

// A kind missing here is still written, but its lines are dropped when read back.
bool KnownKind(char kind) {
  switch (kind) {
    case RECORD_NEW_FILE:
    case RECORD_NEW_DIR:
    case RECORD_DIR_EXISTED:
    case RECORD_SAVED:
    case RECORD_MOVED:
    case RECORD_ASIDE:
    case RECORD_SCHEDULED:
    case RECORD_KEY:
    case RECORD_JOURNAL:
    case RECORD_SETTLED:
    case RECORD_RUN:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string JournalRecordLine(const JournalRecord& record) {
  std::string body = Body(record);
  char sum[16];
  snprintf(sum, sizeof sum, "%08X\t", static_cast<unsigned>(os::Crc32(body)));
  return sum + body + "\n";
}

// On false, *record may be partly filled.
bool JournalRecordParse(const std::string& line, JournalRecord* record) {
  // checksum, kind, path, second, third: five fields, four tabs.
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  // Empty fields count: a record with only a path ends in two tabs and still splits into five.
  if (fields.size() != 5 || fields[0].size() != 8 || fields[1].size() != 1) return false;
  char* end = nullptr;
  unsigned long sum = strtoul(fields[0].c_str(), &end, 16);
  // The body starts at 9, after eight digits and a tab; it is summed still escaped, as
  // JournalRecordLine did.
  if (end != fields[0].c_str() + 8 || sum != os::Crc32(line.substr(9))) return false;
  record->kind = fields[1][0];
  return KnownKind(record->kind) && Unescape(fields[2], &record->path) &&
         Unescape(fields[3], &record->second) && Unescape(fields[4], &record->third);
}

std::vector<JournalRecord> JournalRecordsOf(const std::string& text) {
  std::vector<JournalRecord> records;
  size_t start = 0;
  // Text after the last line feed, such as a half-written line, is never parsed.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    JournalRecord record;
    if (JournalRecordParse(line, &record)) records.push_back(record);
  }
  return records;
}
