#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_read.h"

namespace {

// Whatever bytes a path holds, the string is valid JSON: valid UTF-8 passes,
// control characters are escaped, and what is no UTF-8 is replaced.
TEST(JsonString, EscapesWhatJsonForbidsAndKeepsValidUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"C:\\Program Files\\a.exe", "\"C:\\\\Program Files\\\\a.exe\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("tab\there\nnul\0x", 14), "\"tab\\u0009here\\u000anul\\u0000x\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // A lone code-page byte, a cut sequence, an overlong slash and a
      // surrogate are no UTF-8: each byte becomes the replacement character.
      {"caf\xe9", "\"caf\xef\xbf\xbd\""},
      {"\x80", "\"\xef\xbf\xbd\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::JsonString(c.in), c.out) << c.in;
}

// What the writer writes, the reader reads back; what is no JSON, it refuses.
TEST(JsonParse, ReadsWhatTheWriterWritesAndRefusesTheRest) {
  std::string name = std::string("tab\there \"q\" \xe2\x82\xac ") + '\\';
  os::JsonValue value;
  ASSERT_TRUE(os::JsonParse("{\"a\": [1, -2.5e1, true, null], \"name\": " + os::JsonString(name) +
                                ", \"e\": \"\\ud83d\\ude00\\u00e9\"}",
                            &value));
  ASSERT_EQ(value.kind, os::JsonValue::JSON_OBJECT);
  ASSERT_NE(value.Member("a"), nullptr);
  ASSERT_EQ(value.Member("a")->items.size(), 4u);
  EXPECT_EQ(value.Member("a")->items[1].number, -25);
  EXPECT_TRUE(value.Member("a")->items[2].boolean);
  EXPECT_EQ(value.Member("name")->text, name);
  EXPECT_EQ(value.Member("e")->text, "\xf0\x9f\x98\x80\xc3\xa9");
  EXPECT_EQ(value.Member("missing"), nullptr);
  const char* refused[] = {"",    "{",           "{\"a\" 1}", "[1,]",     "\"open", "{\"a\": 1} x",
                           "tru", "\"\\ud800\"", "\"\\x\"",   "\"a\nb\"", "-"};
  for (const char* text : refused) EXPECT_FALSE(os::JsonParse(text, &value)) << text;
  EXPECT_FALSE(os::JsonParse(std::string(100, '[') + std::string(100, ']'), &value));
  EXPECT_TRUE(os::JsonParse(std::string(60, '[') + std::string(60, ']'), &value));
}

}  // namespace
