#include "hive/hive_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hive/hive_text_test_fixture.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/same_hive_tree.h"

namespace {

using hive_test::HiveTextTest;
using support::SameTree;

// text with every from replaced by to, left to right.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(HiveTextTest, ExampleReadsAndEachWriteTurnsThePoolsAround) {
  ASSERT_EQ(Read("A\n.x = 1\n.B\n..y=2\n.z= \"three\"\nC=4\n"), 0);
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/B/y"), "2");
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/z"), "three");
  const std::string once = "A\n.x=1\n.z=three\n.B\n..y=2\nC=4\n";
  ASSERT_EQ(Written(&root), once);

  Hive again;
  HiveCreate(&again);
  ASSERT_EQ(HiveRead(&again, Path("out.hive").c_str()), 0);
  EXPECT_EQ(Written(&again), "A\n.x=1\n.B\n..y=2\n.z=three\nC=4\n");
  HiveFree(&again);
}

TEST_F(HiveTextTest, WritesTextModeLineEnds) {
  HiveSetString(&root, nullptr, "1", "a");
  HiveSetString(&root, nullptr, "2", "b");
  ASSERT_EQ(HiveWrite(&root, Path("out.hive").c_str()), 0);
  const char* expected = support::Separator() == '\\' ? "a=1\r\nb=2\r\n" : "a=1\nb=2\n";
  EXPECT_EQ(support::ReadFile(Path("out.hive")), expected);
}

// Read entries keep their name and first value beside their record; setting
// such a value, even from its own text, or deleting the entry, frees nothing
// that was not had on its own.
TEST_F(HiveTextTest, ReadValuesCanBeSetAgainAndDeleted) {
  ASSERT_EQ(Read("a=xyz\nb=1\nS\n.c=3\n"), 0);
  HiveSetString(&root, nullptr, HiveGetString(&root, nullptr, "a") + 1, "a");
  EXPECT_STREQ(HiveGetString(&root, nullptr, "a"), "yz");
  HiveSetInt(&root, nullptr, 70000, "b");
  EXPECT_EQ(HiveGetInt(&root, nullptr, 0, "b"), 70000);
  HiveDelete(&root, nullptr, "a");
  HiveDelete(&root, nullptr, "S");
  EXPECT_EQ(Written(&root), "b=70000\n");
}

TEST_F(HiveTextTest, OpenAndWriteFailures) {
  EXPECT_EQ(HiveRead(&root, Path("missing.hive").c_str()), -1);
  EXPECT_EQ(HiveWrite(&root, Path("no/such/dir/out.hive").c_str()), -1);
}

TEST_F(HiveTextTest, FullDeviceFailsTheWrite) {
  if (support::Separator() == '\\') GTEST_SKIP() << "no /dev/full on Windows";
  for (int i = 0; i < 20000; ++i) HiveSetInt(&root, nullptr, i, "/S/%d", i);
  EXPECT_EQ(HiveWrite(&root, "/dev/full"), -1);
}

// Builds a tree with sections of many sizes, so that every pool size shows.
void Generate(Hive* root) {
  for (int c = 0; c < 30; ++c) {
    for (int r = 0; r < c % 4; ++r) {
      HiveSetInt(root, nullptr, r, "/Components/comp%d/Revisions/%d/RefCount", c, r);
      for (int f = 0; f < c * 3; ++f)
        HiveSetInt(root, nullptr, f, "/Components/comp%d/Revisions/%d/Files/%d", c, r, f);
    }
    HiveSetInt(root, nullptr, c, "/Components/comp%d/CurrentRevision", c);
  }
  Hive* product = HiveAddSection(root, nullptr, "Product");
  HiveSetString(root, product, "C:\\Program Files\\Product", "InstallDir");
  HiveSetString(root, product, "quoted \"inside\" text", "LongName");
}

// The comparison the round trips rely on tells trees apart by any entry,
// value or depth, and by nothing else.
TEST(SameHiveTree, TellsTreesApartByTheirEntriesAlone) {
  using Values = std::vector<std::pair<const char*, const char*>>;  // section/name, text
  struct Case {
    const char* name;
    Values a, b;
    bool same;
  } cases[] = {
      {"the same entries in another order",
       {{"S/x", "1"}, {"y", "2"}},
       {{"y", "2"}, {"S/x", "1"}},
       true},
      {"a value differs", {{"y", "2"}}, {{"y", "3"}}, false},
      {"the second has one more", {{"y", "2"}}, {{"y", "2"}, {"z", "2"}}, false},
      {"the first has one more", {{"y", "2"}, {"z", "2"}}, {{"y", "2"}}, false},
      {"a value differs below a section", {{"S/x", "1"}}, {{"S/x", "2"}}, false},
      {"a section where the other has a value", {{"S/x", "1"}}, {{"S", "1"}}, false},
      {"both empty", {}, {}, true},
  };
  for (const Case& c : cases) {
    Hive a, b;
    HiveCreate(&a);
    HiveCreate(&b);
    for (auto [tree, values] : {std::pair{&a, &c.a}, std::pair{&b, &c.b}}) {
      for (auto [path, text] : *values) {
        std::string name = path;
        size_t slash = name.find('/');
        Hive* section = slash == std::string::npos
                            ? nullptr
                            : HiveAddSection(tree, nullptr, name.substr(0, slash).c_str());
        HiveSetString(tree, section, text, name.substr(slash + 1).c_str());
      }
    }
    EXPECT_EQ(SameTree(&b, &a, &b), c.same) << c.name;
    HiveFree(&a);
    HiveFree(&b);
  }
}

TEST_F(HiveTextTest, GeneratedTreeRoundTrips) {
  Generate(&root);
  std::string first = Written(&root);
  Hive copy;
  HiveCreate(&copy);
  ASSERT_EQ(HiveRead(&copy, Path("out.hive").c_str()), 0);
  EXPECT_TRUE(SameTree(&copy, &root, &copy));
  std::string second = Written(&copy);
  EXPECT_NE(second, first);
  Hive third;
  HiveCreate(&third);
  ASSERT_EQ(HiveRead(&third, Path("out.hive").c_str()), 0);
  EXPECT_EQ(Written(&third), first) << "two read-and-write turns give the first order back";
  HiveFree(&third);
  HiveFree(&copy);
}

// What the reader builds, the writer writes so that it reads back the same:
// plain where plain text carries it, else quoted or with a blank added.
TEST_F(HiveTextTest, EveryTreeTheReaderBuildsReadsBackWhole) {
  struct Case {
    const char* text;
    const char* written;  // LF line ends
  } cases[] = {
      {" .a=1\n", " .a=1\n"},
      {"  .S\n.x=1\n", " .S\n.x=1\n"},
      {"v=\" lead\"\n", "v=\" lead\"\n"},
      {"v=\"\"q\"\n", "v=\"\"q\"\n"},
      {"v=\"\t\"\n", "v=\"\t\"\n"},
      {"v=x\r\r\n", "v=\"x\r\"\n"},
      {"v=x\r", "v=\"x\r\"\n"},
      {"S\r\r\n.x=1\n", "S\r\r\n.x=1\n"},
      {"b\\ =1\n", "b\\ =1\n"},
      {"b\\\\=1\n", "b\\\\=1\n"},
      {"A\n.v=q\"\n", "A\n.v=q\"\n"},
  };
  for (const Case& c : cases) {
    Hive first, second;
    HiveCreate(&first);
    HiveCreate(&second);
    ASSERT_TRUE(support::WriteFile(Path("case.hive"), c.text));
    ASSERT_EQ(HiveRead(&first, Path("case.hive").c_str()), 0) << c.text;
    std::string written = Path("written.hive");
    ASSERT_EQ(HiveWrite(&first, written.c_str()), 0) << c.text;
    std::string bytes = support::ReadFile(written);
    std::string expected = c.written;
    // Text mode adds a CR to every line end on Windows, and that CR then
    // carries a name's own one, which takes a second CR here.
    if (support::Separator() == '\\') {
      bytes = Replaced(bytes, "\r\n", "\n");
      expected = Replaced(expected, "\r\r\n", "\r\n");
    }
    EXPECT_EQ(bytes, expected) << c.text;
    ASSERT_EQ(HiveRead(&second, written.c_str()), 0) << c.text;
    EXPECT_TRUE(SameTree(&second, &first, &second)) << c.text;
    HiveFree(&first);
    HiveFree(&second);
  }
}

// Trees that no line could carry back are refused rather than written so
// that they read back as another tree.
TEST_F(HiveTextTest, TreesNoLineCarriesBackFailTheWrite) {
  struct Case {
    const char* name;
    const char* path;  // a section holding the value, made first
    const char* value;
  } cases[] = {
      {"", "", "1"},           {" lead", "", "1"},      {"tail ", "", "1"},
      {"a=b", "", "1"},        {"#include x", "", "1"}, {".dot", "/S", "1"},
      {"line\nfeed", "", "1"}, {"v", "", "two\nlines"},
  };
  for (const Case& c : cases) {
    Hive tree;
    HiveCreate(&tree);
    Hive* section = *c.path ? HiveAddSection(&tree, nullptr, c.path + 1) : nullptr;
    HiveSetString(&tree, section, c.value, c.name);
    EXPECT_EQ(HiveWrite(&tree, Path("refused.hive").c_str()), -1) << c.name;
    HiveFree(&tree);
  }
  // An empty section name, and sections deeper than the reader keeps open.
  HiveSetInt(&root, nullptr, 1, "/A//x");
  EXPECT_EQ(HiveWrite(&root, Path("refused.hive").c_str()), -1);
  Hive deep;
  HiveCreate(&deep);
  Hive* section = nullptr;
  for (int depth = 0; depth < 127; ++depth) section = HiveAddSection(&deep, section, "s");
  HiveSetString(&deep, section, "1", "v");
  EXPECT_EQ(HiveWrite(&deep, Path("deep.hive").c_str()), 0);
  HiveAddSection(&deep, section, "t");
  EXPECT_EQ(HiveWrite(&deep, Path("deep.hive").c_str()), -1);
  HiveFree(&deep);
}

// The installation's own sample comes out as it went in: its lines are all
// in the plain form, and two read-and-write turns restore every pool's order.
TEST_F(HiveTextTest, TheSampleManifestWritesBackByteForByte) {
  std::string sample = support::ReadFile(support::SourcePath("examples/sample/manifest.hive.in"));
  ASSERT_FALSE(sample.empty());
  ASSERT_EQ(Read(sample, "sample.hive"), 0);
  std::string once = Path("once.hive");
  ASSERT_EQ(HiveWrite(&root, once.c_str()), 0);
  Hive again;
  HiveCreate(&again);
  ASSERT_EQ(HiveRead(&again, once.c_str()), 0);
  EXPECT_EQ(Written(&again), sample);
  HiveFree(&again);
}

}  // namespace
