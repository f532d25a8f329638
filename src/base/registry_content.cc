// The text form of a registry key, alike on both targets. One line per item:
//   registry-key                       the first line
//   value <type> <name> <data>         the type in decimal, name and data in hex
//   key <name>                         opens a sub-key, whose items follow ...
//   end                                ... up to this line
//   sum <checksum>                     the last line: FNV-1a (64 bits, hex) of
//                                      every line before it, each with "\n"
// Hex keeps any byte, NULs and line ends included, safe in a text-mode file,
// and the checksum tells a cut or changed copy from a whole one.
#include "base/registry_content.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/hex_text.h"

namespace os {
namespace {

constexpr char kHeader[] = "registry-key";
// Deeper than the registry itself lets keys nest; damaged text never
// recurses without bound.
constexpr int kMaxDepth = 512;

// The last line that closes text: its FNV-1a hash in 16 hex digits.
std::string SumLine(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  std::string line = "sum ";
  for (int shift = 60; shift >= 0; shift -= 4) line += "0123456789abcdef"[(hash >> shift) & 15];
  return line;
}

bool ParseType(const std::string& text, uint32_t* type) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + uint64_t(c - '0');
  }
  if (number > UINT32_MAX) return false;
  *type = static_cast<uint32_t>(number);
  return true;
}

// The line's fields between single spaces; empty fields count.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ' ')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

void AppendContent(const RegistryKeyContent& content, std::string* text) {
  for (const RegistryValue& value : content.values) {
    *text += "value " + std::to_string(value.type) + " " + HexText(value.name) + " " +
             HexText(value.data) + "\n";
  }
  for (const auto& [name, subKey] : content.subKeys) {
    *text += "key " + HexText(name) + "\n";
    AppendContent(subKey, text);
    *text += "end\n";
  }
}

// Reads items from lines[*at] into content until the "end" of a sub-key
// (depth > 0) or the end of lines (depth 0); false on any malformed line.
bool ParseContent(const std::vector<std::string>& lines, size_t* at, int depth,
                  RegistryKeyContent* content) {
  for (; *at < lines.size(); ++*at) {
    std::vector<std::string> fields = Fields(lines[*at]);
    if (fields[0] == "end" && fields.size() == 1) return depth > 0;
    if (fields[0] == "value" && fields.size() == 4) {
      RegistryValue value;
      if (!ParseType(fields[1], &value.type) || !HexBytes(fields[2], 0, &value.name) ||
          !HexBytes(fields[3], 0, &value.data))
        return false;
      content->values.push_back(std::move(value));
      continue;
    }
    if (fields[0] != "key" || fields.size() != 2 || depth + 1 > kMaxDepth) return false;
    RegistrySubKey subKey;
    if (!HexBytes(fields[1], 0, &subKey.first)) return false;
    ++*at;
    if (!ParseContent(lines, at, depth + 1, &subKey.second)) return false;
    content->subKeys.push_back(std::move(subKey));
  }
  return depth == 0;
}

// The lines of text without their line ends (LF, or CR LF); false unless the
// text ends with a line end.
bool SplitLines(const std::string& text, std::vector<std::string>* lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    lines->push_back(text.substr(start, length));
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string RegistryKeyContentText(const RegistryKeyContent& content) {
  std::string text = std::string(kHeader) + "\n";
  AppendContent(content, &text);
  return text + SumLine(text) + "\n";
}

bool RegistryKeyContentParse(const std::string& text, RegistryKeyContent* content) {
  std::vector<std::string> lines;
  if (!SplitLines(text, &lines) || lines.size() < 2 || lines.front() != kHeader) return false;
  std::string body;
  for (size_t i = 0; i + 1 < lines.size(); ++i) body += lines[i] + "\n";
  if (lines.back() != SumLine(body)) return false;
  lines.pop_back();
  *content = RegistryKeyContent();
  size_t at = 1;
  return ParseContent(lines, &at, 0, content);
}

bool RegistryNamesWritable(const RegistryKeyContent& content) {
  for (const RegistryValue& value : content.values)
    if (value.name.find('\0') != std::string::npos) return false;
  for (const auto& [name, subKey] : content.subKeys) {
    if (name.empty() || name.find_first_of(std::string("\0\\", 2)) != std::string::npos)
      return false;
    if (!RegistryNamesWritable(subKey)) return false;
  }
  return true;
}

}  // namespace os
