/*
 * Pins down which paths count as plain, and that making a file's directories follows the path text
 * part by part, leaving real directories behind even for parts that a later .. cancels.
 */
#include <gtest/gtest.h>

#include <string>

#include "journal/file_helpers.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

const std::string S(1, os::PathSeparator());

TEST(PathIsPlain, OnlyPathsWhosePrefixesAreTheirAncestors) {
  const std::string other = os::PathSeparator() == '/' ? "\\" : "/";
  struct Case {
    std::string path;
    int plain;
  } cases[] = {
      {S + "a" + S + "b" + S + "f.txt", 1},
      {"C:" + S + "a" + S + "f", 1},
      {S + "a" + S + "b" + S, 1},
      {S + "a..b" + S + ".f", 1},
      {S + "a" + S + ".." + S + "b" + S + "f", 0},
      {S + "a" + S + "." + S + "f", 0},
      {S + "a" + S + "..", 0},
      {S + S + "server" + S + "share" + S + "f", 0},
      {S + "a" + other + "b" + S + "f", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PathIsPlain(c.path.c_str()), c.plain) << c.path;
}

// The directories on the way are made as they are named, even where the
// parent named through them is already there.
TEST(MakeDirsForPath, MakesWhatAPathThroughDotDotOrMixedSeparatorsNames) {
  support::TempDir tmp("plainpath");
  ASSERT_EQ(MakeDirsForPath(tmp.Path("b/f").c_str()), 1);
  // Windows folds missing and .. away by name, so there this parent is b and exists already;
  // missing must be made all the same.
  std::string dotted = tmp.path() + S + "missing" + S + ".." + S + "b" + S + "f";
  EXPECT_EQ(MakeDirsForPath(dotted.c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("missing").c_str()), 1);

  // POSIX systems take a backslash for an ordinary name character, so there x/y appears only if
  // the helper itself splits at it.
  const std::string other = os::PathSeparator() == '/' ? "\\" : "/";
  std::string mixed = tmp.path() + S + "x" + other + "y" + S + "f";
  EXPECT_EQ(MakeDirsForPath(mixed.c_str()), 1);
  EXPECT_EQ(IsDirectory(tmp.Path("x/y").c_str()), 1);
}

}  // namespace
