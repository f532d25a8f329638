#include "hive/hive_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_io.h"
#include "support/run_program.h"
#include "support/same_hive_tree.h"
#include "support/temp_dir.h"
#include "testing/fault_calls.h"

namespace {

using support::SameTree;

// text with every from replaced by to, left to right.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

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
