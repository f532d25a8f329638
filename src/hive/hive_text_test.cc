#include "hive/hive_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

class HiveTextTest : public ::testing::Test {
 protected:
  HiveTextTest() : dir("hive-text") { HiveCreate(&root); }
  ~HiveTextTest() override { HiveFree(&root); }

  std::string Path(const std::string& name) const { return dir.Path(name); }

  // Writes bytes to name in the temporary directory and reads it into root.
  int Read(const std::string& bytes, const std::string& name = "in.hive") {
    EXPECT_TRUE(support::WriteFile(Path(name), bytes));
    return HiveRead(&root, Path(name).c_str());
  }

  // What HiveWrite makes of section, line ends as LF.
  std::string Written(Hive* section) {
    std::string path = Path("out.hive");
    EXPECT_EQ(HiveWrite(section, path.c_str()), 0);
    return support::ReadText(path);
  }

  support::TempDir dir;
  Hive root;
};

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

TEST_F(HiveTextTest, LineCases) {
  struct Case {
    const char* text;
    int result;
    const char* written;
  } cases[] = {
      {"", 0, ""},
      {"\n \t\n\n", 0, ""},
      {".a=1\n", 1, ""},
      {"A\n..y=2\n", 2, "A\n"},
      {"..\n", 1, ""},                       // dots alone still fail the depth test
      {"x = \"a b\"  \n", 0, "x=a b\"  \n"},  // the closing quote is not last
      {"x = \"a b\"\n", 0, "x=a b\n"},
      {"x=\"\n", 0, "x=\n"},
      {"x=\n=ignored\n", 0, "x=\n"},
      {"a=b=c\n", 0, "a=b=c\n"},
      {"a\\=b\n", 0, "a\\=b\n"},  // an escaped '=' makes a section line
      {"a\\\\=b\n", 0, "a\\\\=b\n"},
      {"100%s%d=x\n", 0, "100%s%d=x\n"},
      {"x=1\ny=0\nx=2\n", 0, "x=2\ny=0\n"},
      {"A  \n.v=1\n", 0, "A  \n.v=1\n"},  // a section name keeps its blanks
      {"A\n.\t x\t=\t1 \n", 0, "A\n.x=1 \n"},
      {" .a=1\n", 0, ".a=1\n"},  // blanks before the dots make the dots part of the name
      {"A\n.v=1\nA=2\n", 0, "A\n.v=1\n"},  // a value line cannot replace a section
      {"V=1\nV\n.x=2\n.Z\n..y=3\nW=0\n", 0, "V=1\nW=0\n"},  // nothing under a value
      {"A\n.B\n..C\nD=1\n.E=2\n", 0, "A\n.B\n..C\n.E=2\nD=1\n"},  // D=1 leaves A open
  };
  for (const Case& c : cases) {
    Hive tree;
    HiveCreate(&tree);
    ASSERT_TRUE(support::WriteFile(Path("case.hive"), c.text));
    EXPECT_EQ(HiveRead(&tree, Path("case.hive").c_str()), c.result) << c.text;
    EXPECT_EQ(Written(&tree), c.written) << c.text;
    HiveFree(&tree);
  }
}

TEST_F(HiveTextTest, CrLfAndLfReadAlike) {
  ASSERT_EQ(Read("A\r\n.x=1\r\n.B\r\n..y= \"2\"\r\nC=\r\n", "crlf.hive"), 0);
  std::string crlf = Written(&root);
  Hive lf;
  HiveCreate(&lf);
  ASSERT_TRUE(support::WriteFile(Path("lf.hive"), "A\n.x=1\n.B\n..y= \"2\"\nC="));
  ASSERT_EQ(HiveRead(&lf, Path("lf.hive").c_str()), 0);
  EXPECT_EQ(Written(&lf), crlf);
  EXPECT_EQ(crlf, "A\n.x=1\n.B\n..y=2\nC=\n");
  HiveFree(&lf);
}

TEST_F(HiveTextTest, WritesTextModeLineEnds) {
  HiveSetString(&root, nullptr, "1", "a");
  HiveSetString(&root, nullptr, "2", "b");
  ASSERT_EQ(HiveWrite(&root, Path("out.hive").c_str()), 0);
  const char* expected = support::Separator() == '\\' ? "a=1\r\nb=2\r\n" : "a=1\nb=2\n";
  EXPECT_EQ(support::ReadFile(Path("out.hive")), expected);
}

TEST_F(HiveTextTest, LongLinesAreReadWhole) {
  std::string value(5000, 'v');
  value[1500] = '=';
  std::string text = "S\n.long=" + value + "\n." + std::string(3000, 'n') + "\n..x=1\nafter=2\n";
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(HiveGetString(&root, nullptr, "/S/long"), value);
  EXPECT_EQ(Written(&root), text);
}

TEST_F(HiveTextTest, IncludesReadIntoTheLinesSection) {
  support::WriteFile(Path("part.hive"), "p=1\nP\n.q=2\n");
  std::string include = "#include  " + Path("part.hive");
  ASSERT_EQ(Read("A\n." + include + "\n.#include " + Path("missing.hive") + "\n.after=3\n"), 0);
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/p"), "1");
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/P/q"), "2");
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/after"), "3");
  EXPECT_EQ(HiveGetString(&root, nullptr, "/p"), nullptr);
}

TEST_F(HiveTextTest, IncludeCyclesAreSkipped) {
  std::string self = Path("self.hive");
  std::string a = Path("a.hive");
  std::string b = Path("b.hive");
  support::WriteFile(self, "s=1\n#include " + self + "\nS\n.#include " + self + "\nt=2\n");
  support::WriteFile(a, "a=1\n#include " + b + "\n");
  support::WriteFile(b, "b=1\nB\n.#include " + a + "\n");
  ASSERT_EQ(HiveRead(&root, self.c_str()), 0);
  EXPECT_STREQ(HiveGetString(&root, nullptr, "t"), "2");
  EXPECT_EQ(HiveGetString(&root, nullptr, "/S/s"), nullptr);

  Hive mutual;
  HiveCreate(&mutual);
  ASSERT_EQ(HiveRead(&mutual, a.c_str()), 0);
  EXPECT_EQ(Written(&mutual), "a=1\nB\nb=1\n");
  HiveFree(&mutual);
}

TEST_F(HiveTextTest, SectionsNestAtMost127Deep) {
  std::string text;
  for (int depth = 0; depth < 127; ++depth) text += std::string(depth, '.') + "s\n";
  text += std::string(127, '.') + "v=1\n";
  ASSERT_EQ(Read(text), 0);
  std::string path;
  for (int depth = 0; depth < 127; ++depth) path += "/s";
  EXPECT_STREQ(HiveGetString(&root, nullptr, "%s/v", path.c_str()), "1");

  Hive deeper;
  HiveCreate(&deeper);
  ASSERT_TRUE(support::WriteFile(Path("deep.hive"), text + std::string(127, '.') + "t\n"));
  EXPECT_EQ(HiveRead(&deeper, Path("deep.hive").c_str()), 129);
  EXPECT_STREQ(HiveGetString(&deeper, nullptr, "%s/v", path.c_str()), "1");
  EXPECT_EQ(HiveGetSection(&deeper, nullptr, "%s/t", path.c_str()), nullptr);
  HiveFree(&deeper);
}

TEST_F(HiveTextTest, EmptySectionNameWritesBareDots) {
  HiveSetInt(&root, nullptr, 1, "/A//x");
  EXPECT_EQ(Written(&root), "A\n.\n..x=1\n");
}

TEST_F(HiveTextTest, NullPathReadsStandardInput) {
  ASSERT_TRUE(support::WriteFile(Path("stdin.hive"), "A\r\n.x=1\r\n"));
  ASSERT_NE(freopen(Path("stdin.hive").c_str(), "r", stdin), nullptr);
  EXPECT_EQ(HiveRead(&root, nullptr), 0);
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/x"), "1");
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

// True when a and b hold the same entries, whatever their order.
bool SameTree(Hive* root, Hive* a, Hive* b) {
  size_t count = 0;
  TableIter iter;
  HiveIterBegin(&iter, a);
  bool same = true;
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    ++count;
    const char* name = HiveEntryName(entry);
    if (entry->kind == HIVE_VALUE) {
      const char* other = HiveGetStringByName(root, b, "%s", name);
      same = same && other && std::string(other) == HiveEntryValue(entry);
    } else {
      Hive* other = HiveGetSectionByName(root, b, "%s", name);
      same = same && other && SameTree(root, &entry->section, other);
    }
  }
  HiveIterEnd(&iter);
  HiveIterBegin(&iter, b);
  while (HiveIterNext(&iter)) --count;
  HiveIterEnd(&iter);
  return same && count == 0;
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

}  // namespace
