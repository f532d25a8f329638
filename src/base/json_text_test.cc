#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whatever bytes a path holds, the string is valid JSON: valid UTF-8 passes,
// everything else is escaped.
TEST(JsonString, EscapesWhatJsonForbidsAndKeepsValidUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"C:\\Program Files\\a.exe", "\"C:\\\\Program Files\\\\a.exe\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("tab\there\nnul\0x", 14), "\"tab\\u0009here\\u000anul\\u0000x\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // A Windows code page's e-acute, a cut sequence, an overlong slash and
      // a surrogate are no UTF-8: each byte stands for itself.
      {"caf\xe9", "\"caf\\u00e9\""},
      {"\xe2\x82", "\"\\u00e2\\u0082\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::JsonString(c.in), c.out) << c.in;
}

}  // namespace
