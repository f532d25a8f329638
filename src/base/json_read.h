#pragma once

#include <string>
#include <utility>
#include <vector>

// Reading JSON documents back: the run history's lines.
namespace os {

// One JSON value; members keep the document's order.
struct JsonValue {
  enum Kind { JSON_NULL, JSON_BOOL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT };
  Kind kind = JSON_NULL;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value, in UTF-8
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member called name of an object; null when there is none.
  const JsonValue* Member(const char* name) const;
};

// Reads text, which must hold one JSON value and nothing else but blanks,
// into *value; false for anything else (nested deeper than 64 levels too).
bool JsonParse(const std::string& text, JsonValue* value);

}  // namespace os
