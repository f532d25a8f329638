#include "hive/string_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StringBuffer, ReserveResizesExactlyAndReleaseEmpties) {
  StringBuffer buffer;
  buffer.length = 7;
  StringBufferInit(&buffer, sizeof(int32_t));
  EXPECT_EQ(buffer.capacity, 0u);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 7u) << "init leaves the length alone";

  ASSERT_TRUE(StringBufferReserve(&buffer, 10));
  for (uint32_t i = 0; i < 10; ++i) *static_cast<int32_t*>(StringBufferAt(&buffer, i)) = int32_t(i);
  EXPECT_EQ(static_cast<char*>(StringBufferAt(&buffer, 3)) - static_cast<char*>(buffer.data), 12);
  ASSERT_TRUE(StringBufferReserve(&buffer, 4));  // shrinks, keeping the first elements
  EXPECT_EQ(buffer.capacity, 4u);
  EXPECT_EQ(*static_cast<int32_t*>(StringBufferAt(&buffer, 3)), 3);

  StringBufferRelease(&buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0u);
  EXPECT_EQ(buffer.elementSize, 0u);
}

TEST(Text, InitAndSetReserveExactSizes) {
  StringBuffer text;
  ASSERT_TRUE(TextInit(&text));
  EXPECT_EQ(text.capacity, 16u);
  EXPECT_EQ(text.length, 0u);
  EXPECT_STREQ(TextGet(&text), "");

  ASSERT_TRUE(TextSet(&text, "hello"));
  EXPECT_EQ(text.capacity, 7u);
  EXPECT_EQ(text.length, 5u);
  EXPECT_STREQ(TextGet(&text), "hello");

  ASSERT_TRUE(TextSet(&text, ""));
  EXPECT_EQ(text.capacity, 2u);
  EXPECT_EQ(text.length, 0u);
  EXPECT_EQ(TextGet(&text)[0], '\0');

  TextFree(&text);
  EXPECT_EQ(text.length, 0u);
  EXPECT_STREQ(TextGet(&text), "") << "a freed text still reads as empty";
}

TEST(Text, SetFromItsOwnStorage) {
  StringBuffer text;
  ASSERT_TRUE(TextInit(&text));
  std::string longer(5000, 'x');
  ASSERT_TRUE(TextSet(&text, longer.c_str()));
  ASSERT_TRUE(TextSet(&text, TextGet(&text) + 4990));  // a tail of itself
  EXPECT_STREQ(TextGet(&text), "xxxxxxxxxx");
  EXPECT_EQ(text.capacity, 12u);
  TextFree(&text);
}

// A text in lent storage is read in place, never freed or resized there:
// setting it, even from its own characters, or growing it moves it into
// storage of its own and leaves the lent bytes as they were.
TEST(Text, LentStorageIsNeverFreedOrResizedInPlace) {
  char lent[] = "lent text";
  StringBuffer text;
  TextLend(&text, lent, 9);
  EXPECT_STREQ(TextGet(&text), "lent text");
  ASSERT_TRUE(TextSet(&text, lent + 5));  // a tail of itself
  EXPECT_STREQ(TextGet(&text), "text");
  EXPECT_NE(TextGet(&text), lent + 5);
  EXPECT_EQ(text.capacity, 6u);
  EXPECT_STREQ(lent, "lent text");
  TextFree(&text);

  char word[] = "lent";
  StringBuffer grown;
  TextLend(&grown, word, 4);
  ASSERT_TRUE(StringBufferReserve(&grown, 32));
  EXPECT_EQ(grown.capacity, 32u);
  EXPECT_STREQ(static_cast<char*>(grown.data), "lent");
  TextFree(&grown);

  StringBuffer released;
  TextLend(&released, lent, 9);
  StringBufferRelease(&released);  // forgets the storage: nothing to free
  EXPECT_EQ(released.data, nullptr);
  EXPECT_STREQ(lent, "lent text");
}

}  // namespace
