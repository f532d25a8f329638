/*
 * Checks SizeText on both sides of the steps at 1024 and 1048576, past the last unit, where the
 * number just grows, and with another byteUnit.
 */
#include "base/size_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SizeText, TakesTheLargestUnitThatKeepsOneOrMore) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},         {1023, "1023 bytes"},         {1024, "1.0 KB"},
      {1536, "1.5 KB"},       {1048575, "1024.0 KB"},       {1048576, "1.0 MB"},
      {1288490189, "1.2 GB"}, {1ull << 50, "1024.0 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(os::SizeText(c.bytes, "bytes"), c.text) << c.bytes;
  EXPECT_EQ(os::SizeText(512, "B"), "512 B");
}

}  // namespace
