#include "platform/path_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"

namespace {

const std::string S(1, os::PathSeparator());

// The text with every '/' turned into the platform's separator.
std::string N(std::string text) {
  for (char& c : text)
    if (c == '/') c = os::PathSeparator();
  return text;
}

std::string Join(const std::string& base, const std::string& rel, size_t size = 512) {
  std::string out(size, 'x');
  size_t end = PathJoin(base.c_str(), rel.c_str(), out.data(), size);
  EXPECT_EQ(end, strlen(out.c_str()));
  return out.c_str();
}

TEST(PathJoin, JoinsWithThePlatformSeparator) {
  EXPECT_EQ(Join(N("C:/inst"), "bin/tool.exe"), N("C:/inst/bin/tool.exe"));
  EXPECT_EQ(Join(N("C:/inst/"), "bin\\tool.exe"), N("C:/inst/bin/tool.exe"));
  EXPECT_EQ(Join(N("C:/inst/"), "D:\\x"), N("D:/x"));
  EXPECT_EQ(Join(N("C:/inst"), "/abs/x"), N("/abs/x"));
  EXPECT_EQ(Join("", "rel/x"), N("rel/x"));
}

TEST(PathJoin, ResultThatDoesNotFitIsEmptyNotCut) {
  // "base" + sep + "long.txt" is 13 characters: 14 bytes hold it, 13 don't.
  EXPECT_EQ(Join("base", "long.txt", 14), N("base/long.txt"));
  EXPECT_EQ(Join("base", "long.txt", 13), "");
}

// A root and a path in it, spelled every way a member name may spell them:
// inside only once "." and ".." are resolved, and (where paths have drives)
// with either separator and in any case.
TEST(PathLiesWithin, ResolvesDotsBeforeComparing) {
  bool drives = os::PathsHaveDrives();
  std::string root = drives ? "C:\\p\\inst" : "/p/inst";
  struct Case {
    std::string path;
    int within;
  } cases[] = {
      {root, 1},
      {root + "/bin/x", 1},
      {root + "/./bin/../x", 1},
      {root + "/../inst/x", 1},
      {root + "/../../windows/x", 0},
      {root + "/bin/../../../etc/cron.d/x", 0},
      {root + "x/y", 0},
      {drives ? "c:/P/INST/bin/x" : "/P/INST/bin/x", drives ? 1 : 0},
      {drives ? "C:\\p\\inst\\..\\..\\windows\\x" : "/p/inst/../../etc/x", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathLiesWithin(c.path.c_str(), root.c_str()), c.within) << c.path;
  EXPECT_EQ(PathLiesWithin(drives ? "c:\\x" : "/x", drives ? "C:\\" : "/"), 1);
}

TEST(PathIsAbsolute, Cases) {
  EXPECT_EQ(PathIsAbsolute("\\x"), 1);
  EXPECT_EQ(PathIsAbsolute("/x"), 1);
  EXPECT_EQ(PathIsAbsolute("C:\\x"), 1);
  EXPECT_EQ(PathIsAbsolute("C:x"), os::PathsHaveDrives() ? 1 : 0);
  EXPECT_EQ(PathIsAbsolute(""), 0);
  EXPECT_EQ(PathIsAbsolute("x"), 0);
  EXPECT_EQ(PathIsAbsolute("x\\y"), 0);
}

TEST(NameStaysInside, Cases) {
  struct Case {
    const char* name;
    int inside;
  } cases[] = {
      {"x", 1},     {"bin/../lib/x", 1}, {"a\\b\\..\\..\\x", 1}, {"./x", 1},       {"a//..//x", 1},
      {"..x/y", 1}, {"/etc/x", 1},       {"\\abs\\x", 1},        {"C:\\x", 1},     {"../x", 0},
      {"..\\x", 0}, {"bin/../../x", 0},  {"bin\\..\\..\\x", 0},  {"a/./../..", 0}, {"..", 0},
      {".. /x", 0}, {"a/../.../x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NameStaysInside(c.name), c.inside) << c.name;
  // A drive-relative name is refused where it would name the drive's current
  // directory; elsewhere it is an ordinary name below the root.
  EXPECT_EQ(NameStaysInside("C:x"), os::PathsHaveDrives() ? 0 : 1);
  EXPECT_EQ(NameStaysInside("C:x/../../y"), 0);
}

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

}  // namespace
