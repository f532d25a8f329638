// The front end as an administrator meets it: the real executable run in a
// real directory tree, its whole output and exit code compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/sample_installation.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace support {
namespace {

const std::string BANNER =
    "Quorvel rev.6230000 / Velkaran 2.0.10 build 201107072231\n"
    "Removes patches, and on request the base product, of Velkaran installations.\n";

std::string Usage() {
  return "\nUsage: " + BinPath("quorvel-test") +
         " <options>\n"
         "Options:\n"
         "    -e        Remove everything (all patches then base product)\n"
         "    -f        Forcefully removes the patch (ignores missing backup files)\n"
         "    -g <str>  Override uninstall log location\n"
         "    -h        Show this command line help\n"
         "    -l <str>  List patches installed whose names match <str>\n"
         "    -m <str>  Manifest path (only required if autodetection fails)\n"
         "    -p <str>  Product name (used to discover the manifest path)\n"
         "    -r <str>  Remove a bundle (patch or base)\n"
         "    -R <str>  Remove patches matching a substring (or * for all patches)\n"
         "    -v        Display version information\n"
         "    -n        Show what a removal would do; change nothing\n"
         "    -j <file> Write the run's result as JSON to <file>\n"
         "    -x        Exit with installer codes (3010: committed, restart needed)\n"
         "    -u        Remove although other accounts can change the installation\n"
         "    -a        Accept what an unfinished undo cannot put back; settle it\n";
}

bool OnWindows() { return Separator() == '\\'; }

// A manifest with a base bundle, two patches and a value that is no bundle.
// The four entries of /Patches come back in the hive's order: BASE_1, NOTE,
// FIX_8*, FIX_7.
std::string Manifest(const std::string& root, const std::string& patchPrefix = "FIX") {
  return "Product\n"
         ".InstallDir=" + JoinPath(root, "install") + "\n"
         ".BackupDir=" + JoinPath(root, "install/backups") + "\n"
         ".LongName=Sample Agent\n"
         ".Base=BASE_1\n"
         "Patches\n"
         ".BASE_1\n"
         "..Uses\n"
         "...agent=1\n"
         "." + patchPrefix + "_7\n"
         "..Uses\n"
         "...agent=2\n"
         "." + patchPrefix + "_8*\n"
         "..Uses\n"
         "...agent=3\n"
         ".NOTE=not a bundle\n"
         "Components\n"
         ".agent\n"
         "..CurrentRevision=3\n";
}

std::string Listing(const std::string& patchPrefix = "FIX") {
  return patchPrefix + "_8*\n" + patchPrefix + "_7\n";
}

class Front : public ::testing::Test {
 protected:
  // Runs quorvel with the arguments in directory cwd (the tree's root when
  // empty).
  RunResult Quorvel(std::vector<std::string> args, const std::string& cwd = "",
                    const EnvAdditions& env = {}) {
    args.insert(args.begin(), BinPath("quorvel-test"));
    return RunProgram(args, cwd.empty() ? dir_.path() : cwd, env);
  }

  void WriteManifest(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(WriteFile(dir_.Path(relative), text));
  }

  TempDir dir_{"front"};
};

struct Case {
  std::vector<std::string> args;
  std::string out;
  int exitCode;
};

TEST_F(Front, NoArgumentsListsEveryPatchButTheBaseAndChangesNothing) {
  WriteManifest(".manifest.hive", Manifest(dir_.path()));
  TreeSnapshot before = TreeSnapshot::Of(dir_.path());
  RunResult run = Quorvel({});
  EXPECT_EQ(run.out, Listing());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(dir_.path())));
}

TEST_F(Front, ListsThePatchesOfTheSampleInstallation) {
  SampleInstallation sample;
  ASSERT_TRUE(LaySampleInstallation(dir_.path(), &sample));
  EXPECT_TRUE(FileExists(JoinPath(sample.backupDir, "agent-1.bak")));
  RunResult run = Quorvel({}, JoinPath(sample.installDir, "bin"));
  EXPECT_EQ(run.out, "SEC_2011_07\nFIX_102\nFIX_101\n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(Front, ListingAndOtherArguments) {
  WriteManifest(".manifest.hive", Manifest(dir_.path()));
  const Case cases[] = {
      {{"-l"}, Listing(), 0},                    // the empty filter matches all
      {{"-l", "FIX_8"}, "FIX_8*\n", 0},
      {{"-l*"}, "FIX_8*\n", 0},                  // "*" is a plain character here
      {{"-l", "_"}, Listing(), 0},
      {{"-l", "fix"}, "", 0},                    // case-sensitive
      {{"-l", "BASE"}, "", 0},                   // the base bundle never shows
      {{"-l", "NOTE"}, "", 0},                   // values are no bundles
      {{"-f"}, "", 0},                           // arguments without -l list nothing
      {{"-j", "list.json"}, Listing(), 0},       // -j alone still lists
      {{"-T", "-fz", "-l"}, Listing(), 0},       // flags ignore what follows the letter
      {{"-g", "-l", "-l", "FIX_7"}, "FIX_7\n", 0},  // a value is taken whatever it is
      {{"-l", "FIX_7", "-l", "FIX_8"}, "FIX_8*\n", 0},  // the last value counts
      {{"-!12x", "-/", " 7", "-l", "FIX_7"}, "Test crashing: SEGV=12 DIV0=7\nFIX_7\n", 0},
  };
  for (const Case& c : cases) {
    RunResult run = Quorvel(c.args);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
  }
}

TEST_F(Front, VersionHelpAndBadArgumentsStopWithExitCode1) {
  WriteManifest(".manifest.hive", Manifest(dir_.path()));
  const Case cases[] = {
      {{"-v"}, BANNER, 1},
      {{"-h"}, BANNER + Usage(), 1},
      {{"-v", "-h"}, BANNER + Usage(), 1},
      {{"-l", "FIX", "-v"}, BANNER, 1},
      // An invalid parameter ends the examination: later errors go unreported.
      {{"-q", "-!", "abc"}, "Invalid parameter: -q\n" + BANNER + Usage(), 1},
      {{"-l", "FIX", "foo", "-v"}, "Invalid parameter: foo\n" + BANNER + Usage(), 1},
      {{"-"}, "Invalid parameter: -\n" + BANNER + Usage(), 1},
      {{"-L"}, "Invalid parameter: -L\n" + BANNER + Usage(), 1},
      {{"C:\\two words\\a \"b\""}, "Invalid parameter: C:\\two words\\a \"b\"\n" + BANNER + Usage(), 1},
      // Bad numbers are all reported, without the banner.
      {{"-!", "1001", "-/", "abc"}, "Value 1001 out of range (0..1000)\nInvalid value \"abc\"\n", 1},
      {{"-!"}, "Invalid value \"\"\n", 1},
      {{"-/-1"}, "Value -1 out of range (0..1000)\n", 1},
      {{"-!", "99999999999"}, "Value 99999999999 out of range (0..1000)\n", 1},
      {{"-!", "4294967297"}, "Value 4294967297 out of range (0..1000)\n", 1},
      {{"-!", "x1", "-v"}, "Invalid value \"x1\"\n" + BANNER, 1},
  };
  for (const Case& c : cases) {
    RunResult run = Quorvel(c.args);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
  }
}

TEST_F(Front, ManifestNamedOnTheCommandLine) {
  WriteManifest("elsewhere/product.hive", Manifest(dir_.path(), "HOT"));
  WriteManifest("cwd/.manifest.hive", Manifest(dir_.path()));
  std::string cwd = dir_.Path("cwd"), path = dir_.Path("elsewhere/product.hive");
  std::string missing = dir_.Path("elsewhere/none.hive");
  // A NUL byte once joined the next line onto its own; now it fails the read.
  std::string damaged = dir_.Path("elsewhere/damaged.hive");
  WriteManifest("elsewhere/damaged.hive", std::string("Product\n.LongName=x\0y\n", 23));
  const Case cases[] = {
      {{"-m", path, "-l"}, Listing("HOT"), 0},
      {{"-m" + path, "-l"}, Listing("HOT"), 0},
      {{"-m", ".manifest.hive", "-l", "7"}, "FIX_7\n", 0},
      {{"-m", missing}, "Failed to load manifest file `" + missing + "'.\n", 2},
      {{"-f", "-m"}, "Failed to load manifest file `'.\n", 2},
      {{"-m", dir_.Path("elsewhere")}, "Failed to load manifest file `" + dir_.Path("elsewhere") + "'.\n", 2},
      {{"-m", damaged},
       "Failed to load manifest file `" + damaged + "'.\nIt stopped at line 2 of " + damaged +
           ": a NUL byte inside the line.\n",
       2},
  };
  for (const Case& c : cases) {
    RunResult run = Quorvel(c.args, cwd);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
  }
}

TEST_F(Front, DiscoversTheManifestBesideOrAboveTheCurrentDirectory) {
  struct Layout {
    std::string manifest, cwd;
  };
  // Line ends of either kind read alike.
  const Layout layouts[] = {
      {"product/.manifest.hive", "product"},
      {"product/.manifest.hive", "product/bin"},
      {"patches/.manifest.hive", "product"},
  };
  for (const Layout& layout : layouts) {
    TempDir dir("front-discover");
    std::string text = Manifest(dir.path());
    if (layout.manifest.starts_with("patches")) {
      for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.insert(at, "\r");
    }
    ASSERT_TRUE(WriteFile(dir.Path(layout.manifest), text));
    ASSERT_TRUE(WriteFile(dir.Path(layout.cwd + "/keep"), ""));
    RunResult run = RunProgram({BinPath("quorvel-test")}, dir.Path(layout.cwd));
    EXPECT_EQ(run.out, Listing()) << layout.manifest << " from " << layout.cwd;
    EXPECT_EQ(run.exitCode, 0) << layout.manifest << " from " << layout.cwd;
  }
}

TEST_F(Front, NearestCandidateWinsAndABrokenOneLeavesNothingBehind) {
  WriteManifest("product/bin/.manifest.hive", Manifest(dir_.path(), "NEAR"));
  WriteManifest("product/.manifest.hive", Manifest(dir_.path(), "PARENT"));
  WriteManifest("product/patches/.manifest.hive", Manifest(dir_.path(), "SIBLING"));
  EXPECT_EQ(Quorvel({}, dir_.Path("product/bin")).out, Listing("NEAR"));

  // The nearest file breaks off at its fourth line, after it named a bundle:
  // the run goes on with the next candidate alone.
  WriteManifest("product/bin/.manifest.hive", "Patches\n.BROKEN_1\n..Uses\n....agent=1\n");
  RunResult run = Quorvel({}, dir_.Path("product/bin"));
  EXPECT_EQ(run.out, Listing("PARENT"));
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(Front, NoManifestFound) {
  WriteManifest("product/bin/keep", "");
  RunResult run = Quorvel({"-l"}, dir_.Path("product/bin"));
  EXPECT_EQ(run.out, "Failed to detect manifest location. Please specify with the -m option.\n");
  EXPECT_EQ(run.exitCode, 2);
}

TEST_F(Front, MissingDirectoriesEndEveryRunBeforeListing) {
  std::string sep(1, Separator());
  std::string full = Manifest(dir_.path());
  auto without = [&](const std::string& key) {
    std::string text = full;
    size_t at = text.find("." + key + "=");
    return text.erase(at, text.find('\n', at) + 1 - at);
  };
  struct Missing {
    std::string manifest, cwd;
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  };
  const Missing cases[] = {
      {without("InstallDir"), "", {}, "Manifest `.manifest.hive' is missing an InstallDir directive.\n", 3},
      {without("InstallDir") + "Product\n.InstallDir\n..x=1\n", "", {"-l"},
       "Manifest `.manifest.hive' is missing an InstallDir directive.\n", 3},
      {without("BackupDir"), "sub", {"-l"},
       "Manifest `.." + sep + ".manifest.hive' is missing a BackupDir directive.\n", 4},
      {without("InstallDir"), "", {"-r", "FIX_7"},
       "Manifest `.manifest.hive' is missing an InstallDir directive.\n", 3},
      {without("BackupDir"), "", {"-e"}, "Manifest `.manifest.hive' is missing a BackupDir directive.\n", 4},
  };
  for (const Missing& c : cases) {
    TempDir dir("front-missing");
    ASSERT_TRUE(WriteFile(dir.Path(".manifest.hive"), c.manifest));
    ASSERT_TRUE(WriteFile(dir.Path("sub/keep"), ""));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), BinPath("quorvel-test"));
    RunResult run = RunProgram(args, c.cwd.empty() ? dir.path() : dir.Path(c.cwd));
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
  }
}

// The product registry file lives in the system directory. On Linux that is
// QUORVEL_SYSTEM_DIR, set for the child alone; on Windows it is the shared
// prefix's system32, so one test writes the file there and removes it.
TEST_F(Front, ProductNameFindsTheRegisteredManifest) {
  std::string systemDir = OnWindows() ? os::SystemDirectory() : dir_.Path("system");
  std::string registry = JoinPath(systemDir, "vkapatches.hive");
  if (OnWindows() && FileExists(registry)) {
    GTEST_SKIP() << registry << " exists already; it is not ours to replace";
  }
  std::string tag = "QuorvelFront" + std::to_string(CurrentProcessId());
  std::string product = dir_.Path("product/.manifest.hive");
  std::string bare = dir_.Path("bare.hive");
  WriteManifest("product/.manifest.hive", Manifest(dir_.path(), "REG"));
  WriteManifest("bare.hive", "Patches\n.X_1\n");
  WriteManifest("cwd/.manifest.hive", Manifest(dir_.path(), "LOCAL"));
  WriteManifest("other.hive", Manifest(dir_.path(), "OTHER"));
  struct RemoveOnExit {
    std::string path;
    ~RemoveOnExit() { os::RemoveFile(path.c_str()); }
  } removeRegistry{registry};
  ASSERT_TRUE(WriteFile(registry, tag + "=" + product + "\n" +
                                      tag + "/Slash=" + product + "\n" +
                                      tag + "Bare=" + bare + "\n" +
                                      tag + "Gone=" + dir_.Path("gone.hive") + "\n"));
  EnvAdditions env = {{"QUORVEL_SYSTEM_DIR", systemDir}};
  const Case cases[] = {
      {{"-p", tag, "-l"}, Listing("REG"), 0},
      {{"-p", tag + "/Slash", "-l", "7"}, "REG_7\n", 0},
      {{"-p", tag + "Unknown", "-l"}, Listing("LOCAL"), 0},
      {{"-p", tag + "Gone", "-l"}, Listing("LOCAL"), 0},
      // The path in the message shows that the registered file was chosen.
      {{"-p", tag + "Bare"}, "Manifest `" + bare + "' is missing an InstallDir directive.\n", 3},
      // A manifest named with -m stays the one the run works on.
      {{"-m", dir_.Path("other.hive"), "-p", tag, "-l"}, Listing("OTHER"), 0},
  };
  for (const Case& c : cases) {
    RunResult run = Quorvel(c.args, dir_.Path("cwd"), env);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
  }
}

// A registry path too long for the original's buffer is never cut down to a
// shorter one, which would name some other file.
TEST_F(Front, OverlongRegistryPathIsNotLookedUp) {
  if (OnWindows()) GTEST_SKIP() << "the Windows system directory is fixed; it cannot be made longer";
  std::string systemDir = dir_.path();
  while (systemDir.size() < 245) systemDir = JoinPath(systemDir, std::string(40, 's'));
  std::string registry = JoinPath(systemDir, "vkapatches.hive");
  ASSERT_GT(registry.size(), 255u);
  WriteManifest("registered.hive", Manifest(dir_.path(), "REG"));
  WriteManifest("cwd/.manifest.hive", Manifest(dir_.path(), "LOCAL"));
  std::string mapping = "Agent=" + dir_.Path("registered.hive") + "\n";
  ASSERT_TRUE(WriteFile(registry, mapping));
  ASSERT_TRUE(WriteFile(registry.substr(0, 255), mapping));
  RunResult run = Quorvel({"-p", "Agent", "-l"}, dir_.Path("cwd"), {{"QUORVEL_SYSTEM_DIR", systemDir}});
  EXPECT_EQ(run.out, Listing("LOCAL"));
  // The fallback is named where it does not mix with the names.
  EXPECT_NE(run.err.find("Product `Agent' is not registered"), std::string::npos) << run.err;
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace support
