#include "hive/hive_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hive/hive_text_test_fixture.h"
#include "support/file_io.h"
#include "testing/fault_calls.h"

namespace {

using hive_test::HiveTextTest;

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
      {"..\n", 1, ""},                        // dots alone still fail the depth test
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
      {" .a=1\n", 0, " .a=1\n"},           // blanks before the dots make the dots part of the name
      {"A\n.v=1\nA=2\n", 0, "A\n.v=1\n"},  // a value line cannot replace a section
      {"V=1\nV\n.x=2\n.Z\n..y=3\nW=0\n", 0, "V=1\nW=0\n"},        // nothing under a value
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

TEST_F(HiveTextTest, LongLinesAreReadWhole) {
  std::string value(5000, 'v');
  value[1500] = '=';
  std::string text = "S\n.long=" + value + "\n." + std::string(3000, 'n') + "\n..x=1\nafter=2\n";
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(HiveGetString(&root, nullptr, "/S/long"), value);
  EXPECT_EQ(Written(&root), text);
}

// Lines are read in blocks: whatever byte of a line a block ends at (its CR,
// its LF, the last line with no LF at all), the line reads as the others do.
TEST_F(HiveTextTest, LinesAcrossReadBlocksReadAlike) {
  std::string text;
  std::vector<std::string> values;
  for (size_t i = 0; text.size() < 100 * 1024; ++i) {
    values.push_back(std::string(i % 61, char('a' + i % 26)) + std::to_string(i));
    text += "k" + std::to_string(i) + " = " + values.back() + (i % 3 ? "\r\n" : "\n");
  }
  values.push_back("last");
  text += "k" + std::to_string(values.size() - 1) + "=last";
  ASSERT_EQ(Read(text), 0);
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_STREQ(HiveGetString(&root, nullptr, "k%d", int(i)), values[i].c_str()) << i;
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

TEST_F(HiveTextTest, NullPathReadsStandardInput) {
  ASSERT_TRUE(support::WriteFile(Path("stdin.hive"), "A\r\n.x=1\r\n"));
  ASSERT_NE(freopen(Path("stdin.hive").c_str(), "r", stdin), nullptr);
  EXPECT_EQ(HiveRead(&root, nullptr), 0);
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/x"), "1");
}

TEST_F(HiveTextTest, ANulByteFailsTheReadAtItsLine) {
  struct Case {
    std::string text;
    int result;
  } cases[] = {
      {std::string("A=1\0tail\nB=2\n", 13), 1},
      {std::string("A=1\nB\0=2\nC=3\n", 13), 2},
      {std::string("A=1\n\0", 5), 2},
  };
  for (const Case& c : cases) {
    Hive tree;
    HiveCreate(&tree);
    ASSERT_TRUE(support::WriteFile(Path("with-nul.hive"), c.text));
    EXPECT_EQ(HiveRead(&tree, Path("with-nul.hive").c_str()), c.result);
    EXPECT_EQ(std::string(HiveReadProblem()), "line " + std::to_string(c.result) + " of " +
                                                  Path("with-nul.hive") +
                                                  ": a NUL byte inside the line");
    EXPECT_STREQ(HiveGetString(&tree, nullptr, "A"), c.result > 1 ? "1" : nullptr);
    EXPECT_EQ(HiveGetString(&tree, nullptr, "B"), nullptr);
    HiveFree(&tree);
  }
}

// An error inside an included file stops the including read at its include
// line: going on would drop the rest of that file without a word.
TEST_F(HiveTextTest, AnErrorInsideAnIncludedFileStopsTheRead) {
  ASSERT_TRUE(support::WriteFile(Path("bad.hive"), std::string("p=1\nq\0=2\n", 9)));
  ASSERT_EQ(Read("A\n.x=1\n.#include " + Path("bad.hive") + "\n.y=2\n"), 3);
  EXPECT_EQ(std::string(HiveReadProblem()),
            "line 2 of " + Path("bad.hive") + ": a NUL byte inside the line");
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/A/p"), "1");
  EXPECT_EQ(HiveGetString(&root, nullptr, "/A/y"), nullptr);
}

TEST_F(HiveTextTest, IncludeOpensRegularFilesOnly) {
  std::vector<std::string> targets = {dir.path()};
  if (support::Separator() == '/') targets.push_back("/dev/zero");
  for (const std::string& target : targets) {
    Hive tree;
    HiveCreate(&tree);
    ASSERT_TRUE(support::WriteFile(Path("dev.hive"), "a=1\n#include " + target + "\nb=2\n"));
    EXPECT_EQ(HiveRead(&tree, Path("dev.hive").c_str()), 0) << target;
    EXPECT_STREQ(HiveGetString(&tree, nullptr, "b"), "2");
    HiveFree(&tree);
  }
}

// Eight files of a hundred bytes, each including the next ten times, ask for
// ten million reads: the read stops once it has read a thousand files.
TEST_F(HiveTextTest, AnIncludeBombStopsAtTheReadLimit) {
  for (int level = 0; level < 8; ++level) {
    std::string text = "v" + std::to_string(level) + "=1\n";
    if (level < 7)
      for (int i = 0; i < 10; ++i)
        text += "#include " + Path("bomb" + std::to_string(level + 1)) + "\n";
    ASSERT_TRUE(support::WriteFile(Path("bomb" + std::to_string(level)), text));
  }
  os::ScopedFaultCalls counting;
  EXPECT_EQ(HiveRead(&root, Path("bomb0").c_str()), 2);
  EXPECT_NE(std::string(HiveReadProblem()).find(": more than 1000 included files read"),
            std::string::npos)
      << HiveReadProblem();
  EXPECT_LT(os::FaultCallCount(), 20000u);
  // A thousand reads are allowed: a tree of 111 files reads whole.
  Hive fine;
  HiveCreate(&fine);
  EXPECT_EQ(HiveRead(&fine, Path("bomb5").c_str()), 0);
  HiveFree(&fine);
}

// Neither include lines nor a base section make a tree deeper than the
// reader keeps open: the line that would cross the limit is a depth error.
TEST_F(HiveTextTest, IncludesAndBaseSectionsStayWithinTheDepthLimit) {
  Hive* deepest = nullptr;
  std::string chain;
  for (int depth = 0; depth < 127; ++depth) {
    deepest = HiveAddSection(&root, deepest, "s");
    chain += std::string(depth, '.') + "s\n";
  }
  ASSERT_TRUE(support::WriteFile(Path("value.hive"), "v=1\n"));
  ASSERT_TRUE(support::WriteFile(Path("section.hive"), "w=1\nt\n"));
  EXPECT_EQ(HiveReadInto(&root, Path("value.hive").c_str(), deepest), 0);
  EXPECT_EQ(HiveReadInto(&root, Path("section.hive").c_str(), deepest), 2);
  EXPECT_STREQ(HiveGetString(&root, deepest, "w"), "1");

  Hive included;
  HiveCreate(&included);
  ASSERT_TRUE(support::WriteFile(Path("chain.hive"), chain + std::string(127, '.') + "#include " +
                                                         Path("section.hive") + "\n"));
  EXPECT_EQ(HiveRead(&included, Path("chain.hive").c_str()), 128);
  HiveFree(&included);

  // A dot may begin a name only in the root, where a blank can keep it from
  // counting as depth when written.
  ASSERT_TRUE(support::WriteFile(Path("dotted.hive"), " .a=1\n"));
  EXPECT_EQ(Read("A\n.#include " + Path("dotted.hive") + "\n", "outer.hive"), 2);
}

}  // namespace
