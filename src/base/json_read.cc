/*
 * Parses JSON text into a tree of JsonValue by recursive descent. JsonParse starts one Reader at
 * the first byte, Value chooses a parser from the next character, and Array and Object call back
 * into Value for what they contain. They all share that Reader by reference, so each takes up
 * where the last one stopped. A false result goes straight up to JsonParse, with the cursor and
 * the tree left as they were at the failure.
 */
#include "base/json_read.h"

#include <cstdlib>
#include <cstring>

namespace os {
namespace {

// Bounds the recursion, and so the stack, on nested input: a value inside 64 arrays is read, one
// inside 65 is refused.
constexpr int MAX_DEPTH = 64;

struct Reader {
  const std::string& text;
  size_t at = 0;

  // strchr also finds the terminator of its list, so a NUL byte in the text would pass as a blank
  // without the last test.
  void SkipBlanks() {
    while (at < text.size() && strchr(" \t\r\n", text[at]) && text[at] != '\0') ++at;
  }
  bool Take(char c) {
    SkipBlanks();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
  // Skips no blanks first, and leaves the cursor in place on a mismatch, which includes a text
  // that ends inside the word.
  bool Word(const char* word) {
    size_t length = strlen(word);
    if (text.compare(at, length, word) != 0) return false;
    at += length;
    return true;
  }
};

void AppendUtf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Four hex digits at r.at; false when they are not.
bool Hex4(Reader& r, unsigned* code) {
  if (r.at + 4 > r.text.size()) return false;
  *code = 0;
  for (int i = 0; i < 4; ++i) {
    char c = r.text[r.at++];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    *code = *code * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// A \u escape after its "\u", a surrogate pair joined.
bool Unicode(Reader& r, std::string* out) {
  unsigned code = 0;
  if (!Hex4(r, &code)) return false;
  if (code >= 0xD800 && code < 0xDC00) {
    unsigned low = 0;
    if (!r.Word("\\u") || !Hex4(r, &low) || low < 0xDC00 || low >= 0xE000) return false;
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  } else if (code >= 0xDC00 && code < 0xE000) {
    return false;
  }
  AppendUtf8(code, out);
  return true;
}

bool String(Reader& r, std::string* out) {
  if (!r.Take('"')) return false;
  while (r.at < r.text.size()) {
    char c = r.text[r.at++];
    if (c == '"') return true;
    // Control characters must come escaped. Without the cast, bytes of UTF-8 sequences would be
    // negative where char is signed, and be refused too.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (r.at >= r.text.size()) return false;
    char e = r.text[r.at++];
    // The position found here picks the character at the same position in the second list.
    const char* plain = strchr("\"\\/bfnrt", e);
    if (e == 'u') {
      if (!Unicode(r, out)) return false;
    } else if (plain && e != '\0') {
      *out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
    } else {
      return false;
    }
  }
  return false;
}

bool Number(Reader& r, double* number) {
  const char* start = r.text.c_str() + r.at;
  // strtod would itself skip blanks and take a plus sign or "nan"; the first character rules these
  // out.
  if (!strchr("-0123456789", *start) || *start == '\0') return false;
  char* end = nullptr;
  *number = strtod(start, &end);
  r.at += static_cast<size_t>(end - start);
  return end != start;
}

bool Value(Reader& r, JsonValue* value, int depth);

bool Array(Reader& r, JsonValue* value, int depth) {
  value->kind = JsonValue::JSON_ARRAY;
  if (r.Take(']')) return true;
  do {
    value->items.emplace_back();
    // After a comma a value must follow, so "[1,]" fails here.
    if (!Value(r, &value->items.back(), depth + 1)) return false;
  } while (r.Take(','));
  return r.Take(']');
}

bool Object(Reader& r, JsonValue* value, int depth) {
  value->kind = JsonValue::JSON_OBJECT;
  if (r.Take('}')) return true;
  do {
    std::string name;
    r.SkipBlanks();
    if (!String(r, &name) || !r.Take(':')) return false;
    // Repeated names are all kept, in the order of the text.
    value->members.emplace_back(std::move(name), JsonValue());
    if (!Value(r, &value->members.back().second, depth + 1)) return false;
  } while (r.Take(','));
  return r.Take('}');
}

bool Value(Reader& r, JsonValue* value, int depth) {
  if (depth > MAX_DEPTH) return false;
  r.SkipBlanks();
  if (r.at >= r.text.size()) return false;
  switch (r.text[r.at]) {
    case '{':
      ++r.at;
      return Object(r, value, depth);
    case '[':
      ++r.at;
      return Array(r, value, depth);
    case '"':
      value->kind = JsonValue::JSON_STRING;
      return String(r, &value->text);
    case 't':
    case 'f':
      value->kind = JsonValue::JSON_BOOL;
      value->boolean = r.text[r.at] == 't';
      return r.Word(value->boolean ? "true" : "false");
    case 'n':
      // Sets no kind: value is still as default-constructed, which is how null is told.
      return r.Word("null");
    default:
      value->kind = JsonValue::JSON_NUMBER;
      return Number(r, &value->number);
  }
}

}  // namespace

const JsonValue* JsonValue::Member(const char* name) const {
  // The first of repeated names wins: "a" in {"a":1,"a":2} gives 1.
  for (const auto& member : members)
    if (member.first == name) return &member.second;
  return nullptr;
}

bool JsonParse(const std::string& text, JsonValue* value) {
  *value = JsonValue();
  Reader reader{text};
  if (!Value(reader, value, 0)) return false;
  reader.SkipBlanks();
  // Anything but blanks after the value fails the parse, as in "1 2".
  return reader.at == text.size();
}

}  // namespace os
