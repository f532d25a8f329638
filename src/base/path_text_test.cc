#include "base/path_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PathDirPart, Cases) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"C:\\dir\\file", "C:\\dir"},
      {"a/b\\c.txt", "a/b"},
      {"file.txt", ""},
      {"/file.txt", ""},
      {"dir/", "dir"},
  };
  for (const Case& c : cases) {
    char out[64] = "junk";
    EXPECT_EQ(PathDirPart(c.path, out, sizeof out), strlen(c.dir)) << c.path;
    EXPECT_STREQ(out, c.dir) << c.path;
  }
  char small[6];
  EXPECT_EQ(PathDirPart("C:\\dir\\file", small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

TEST(DirectoryOfPath, KeepsRootsWhole) {
  EXPECT_EQ(DirectoryOfPath("C:\\dir\\file"), "C:\\dir");
  EXPECT_EQ(DirectoryOfPath("C:\\file"), "C:\\");
  EXPECT_EQ(DirectoryOfPath("/file"), "/");
  EXPECT_EQ(DirectoryOfPath("/"), "/");
  EXPECT_EQ(DirectoryOfPath("file"), ".");
}

TEST(IsPlainFileName, Cases) {
  struct Case {
    const char* name;
    int plain;
  } cases[] = {
      {"agent", 1},  {"a.b", 1},    {"a b", 1},     {".hidden", 1}, {"...x", 1}, {"", 0},
      {".", 0},      {"..", 0},     {"a/b", 0},     {"a\\b", 0},    {"C:x", 0},  {"x:", 0},
      {"agent.", 0}, {"agent ", 0}, {"agent\t", 0}, {"...", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(MatchNumbered, Cases) {
  struct Case {
    const char* path;
    const char* pattern;
    int match;
  } cases[] = {
      {"C:\\x\\lock_12", "C:\\x\\lock_$NUM", 1},
      {"C:\\x\\lock_", "C:\\x\\lock_$NUM", 0},  // at the end a digit is needed
      {"ab", "a$NUMb", 1},                      // in the middle none is
      {"a123b", "a$NUMb", 1},
      {"a12xb", "a$NUMb", 0},
      {"Lock_1", "lock_$NUM", 0},  // bytes compare exactly
      {"lock_1x", "lock_$NUM", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchNumbered(c.path, c.pattern, "$NUM"), c.match) << c.path << " ~ " << c.pattern;
  }
}

TEST(SubstituteTokens, ReplacesBothTokensWithoutSearchingReplacements) {
  char out[260];
  ASSERT_EQ(SubstituteTokens("run $TEMPDIR\\x $INSTALLDIR", out, sizeof out, "$TEMPDIR",
                             "$INSTALLDIR", "T", "I"),
            1);
  EXPECT_STREQ(out, "run T\\x I");
  // A replacement holding a token is not replaced again.
  ASSERT_EQ(SubstituteTokens("$A-$A", out, sizeof out, "$A", "$B", "$A$B", "z"), 1);
  EXPECT_STREQ(out, "$A$B-$A$B");
  // Where both start at one place the second token wins.
  ASSERT_EQ(SubstituteTokens("x$_NUMy$NUM", out, sizeof out, "$NUM", "$_NUM", "$NUM", "_$NUM"), 1);
  EXPECT_STREQ(out, "x_$NUMy$NUM");
}

TEST(SubstituteTokens, ResultThatDoesNotFitIsEmptyNotCut) {
  // A command that lost its install directory would act on another path.
  char out[16];
  EXPECT_EQ(SubstituteTokens("del $INSTALLDIR\\f", out, sizeof out, "$TEMPDIR", "$INSTALLDIR", "T",
                             "C:\\Program Files\\Product"),
            0);
  EXPECT_STREQ(out, "");
}

}  // namespace
