#include "removal/component_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "removal/removal_test_fixture.h"
#include "support/file_io.h"
#include "support/probe_record.h"

namespace {

using removal_test::Manifest;
using removal_test::Messages;
using removal_test::ProbeCommand;
using support::ProbeRun;
using support::ReadProbeRuns;

// A hive value line that keeps the command exactly: the reader drops one
// pair of surrounding quotes.
std::string Script(const std::string& name, const std::string& command) {
  return "..." + name + "=\"" + command + "\"\n";
}

std::string Component(const std::string& section, const std::string& scripts) {
  // Leading dots give the depth in hive text: Components has none, the component one and the
  // section two, so the lines from Script carry three.
  return "Components\n.agent\n.." + section + "\n" + scripts;
}

// The directories a script can run in, and the record its probes write.
struct ScriptTree {
  support::TempDir dir{"scripts"};
  std::string install = dir.Path("inst");
  std::string temp = dir.Path("tmp");
  const char* tempDir = temp.c_str();  // the run's temporary directory
  std::string fallback = dir.Path("default");
  std::string record = dir.Path("record.txt");

  // Makes the working directories but not the record: its absence later proves that no probe ran.
  ScriptTree() {
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(fallback);
  }

  int Run(Manifest& manifest, const char* section = "Uninstall") {
    return RunComponentScripts(manifest.root(), "agent", install.c_str(), fallback.c_str(), tempDir,
                               section);
  }

  // The first argument of each recorded run, in the order of the runs, since the probes append and
  // every command is waited for. A run without arguments gives an empty string, so the number of
  // runs stays visible.
  std::vector<std::string> FirstArgs() {
    std::vector<std::string> firsts;
    for (const ProbeRun& run : ReadProbeRuns(record))
      firsts.push_back(run.args.empty() ? "" : run.args[0]);
    return firsts;
  }
};

// Covers null names, the length rule and the signed bytes: "\x80" is -128 as a signed char and "1"
// is 49, so "a\x80" does not sort after "a1". Equal names give 0, which lets NextScript move past
// the entry it has just run.
TEST(ScriptNameAfterTest, OrdersByLengthThenBytes) {
  struct Case {
    const char* a;
    const char* b;
    int after;
  } cases[] = {
      {nullptr, "1", 0}, {nullptr, nullptr, 0}, {"1", nullptr, 1},  {"10", "2", 1},
      {"2", "10", 0},    {"01", "2", 1},        {"2", "1", 1},      {"1", "2", 0},
      {"ab", "ab", 0},   {"a\x80", "a1", 0},    {"a1", "a\x80", 1}, {"", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScriptNameAfter(c.a, c.b), c.after)
        << (c.a ? c.a : "null") << " after " << (c.b ? c.b : "null");
}

TEST(RunComponentScriptsTest, RunsEntriesInNameOrder) {
  struct Case {
    std::vector<std::string> names;  // in the order they are written
    std::vector<std::string> order;  // in the order they must run
  } cases[] = {
      {{"10", "2", "1"}, {"1", "2", "10"}},
      {{"01", "2"}, {"2", "01"}},
      {{"b", "a", "c", "ab", "0"}, {"0", "a", "b", "c", "ab"}},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so that the record holds the runs of this case alone.
    ScriptTree tree;
    std::string scripts;
    // Each probe gets its entry's name as its argument, so the record spells out the order of
    // execution.
    for (const std::string& name : c.names)
      scripts += Script(name, ProbeCommand(tree.record, name));
    Manifest manifest;
    manifest.Load(tree.dir, Component("Uninstall", scripts));
    Messages messages(tree.dir);
    EXPECT_EQ(tree.Run(manifest), 1);
    EXPECT_EQ(tree.FirstArgs(), c.order);
    EXPECT_EQ(messages.LogCount("Executing Uninstall scripts for agent from " + tree.install), 1);
  }
}

TEST(RunComponentScriptsTest, MarkersChooseTheWorkingDirectory) {
  ScriptTree tree;
  // Commands 1, 2 and 4 name their probe relative to the directory that the marker picks, so they
  // also show that the program is looked up there.
  support::CopyProbe(tree.install, "bin/probe");
  support::CopyProbe(tree.temp, "tprobe");
  std::string rec = "\"" + tree.record + "\"";
  // Command 3 starts with a quoted path, not a marker, so it runs in the fallback directory and
  // its tokens are only replaced. Command 4 has both markers: RunScript strips $INSTALLDIR first,
  // then $TEMPDIR, and the second one decides the directory.
  std::string scripts =
      Script("1", "$INSTALLDIR\\bin\\probe " + rec + " -q") +
      Script("2", "$TEMPDIR\\.\\tprobe " + rec + " x.cmd") +
      Script("3", ProbeCommand(tree.record, "$INSTALLDIR\\a $TEMPDIR end$INSTALLDIR")) +
      Script("4", "$INSTALLDIR\\$TEMPDIR\\.\\tprobe " + rec + " both");
  Manifest manifest;
  manifest.Load(tree.dir, Component("PreUninstall", scripts));
  Messages messages(tree.dir);
  ASSERT_EQ(tree.Run(manifest, "PreUninstall"), 1) << messages.console();

  std::vector<ProbeRun> runs = ReadProbeRuns(tree.record);
  ASSERT_EQ(runs.size(), 4u) << messages.log();
  EXPECT_TRUE(removal_test::SameDirectory(runs[0].cwd, tree.install)) << runs[0].cwd;
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"-q"});
  EXPECT_TRUE(removal_test::SameDirectory(runs[1].cwd, tree.temp)) << runs[1].cwd;
  EXPECT_TRUE(removal_test::SameDirectory(runs[2].cwd, tree.fallback)) << runs[2].cwd;
  EXPECT_EQ(runs[2].args,
            (std::vector<std::string>{tree.install + "\\a", tree.temp, "end" + tree.install}));
  EXPECT_TRUE(removal_test::SameDirectory(runs[3].cwd, tree.temp)) << runs[3].cwd;
  // The log shows the command after its marker and one separator are gone: "$INSTALLDIR\bin\probe"
  // appears as "bin\probe".
  EXPECT_EQ(messages.LogCount("Executing script bin\\probe " + rec + " -q in directory " +
                              tree.install + "."),
            1)
      << messages.log();
}

// A null temporary directory passes through as a null working directory, logged as "cwd", and the
// "$TEMPDIR" in the argument reaches the probe unchanged.
TEST(RunComponentScriptsTest, WithoutATemporaryDirectoryItsMarkerRunsInTheCurrentOne) {
  ScriptTree tree;
  tree.tempDir = nullptr;
  Manifest manifest;
  manifest.Load(
      tree.dir,
      Component("Uninstall", Script("1", "$TEMPDIR\\" + ProbeCommand(tree.record, "$TEMPDIR"))));
  Messages messages(tree.dir);
  EXPECT_EQ(tree.Run(manifest), 1);
  std::vector<ProbeRun> runs = ReadProbeRuns(tree.record);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(removal_test::SameDirectory(runs[0].cwd, os::CurrentDirectory()));
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"$TEMPDIR"});
  EXPECT_EQ(messages.LogCount(" in directory cwd."), 1) << messages.log();
}

TEST(RunComponentScriptsTest, AFailureIsReportedAndTheOthersStillRun) {
  ScriptTree tree;
  // Beyond what either system starts: a Windows command line holds at most 32767 characters, and
  // Linux limits one argument to 128 KiB.
  std::string tooLong = ProbeCommand(tree.record, std::string(200000, 'x'));
  struct Case {
    std::string second;
    const char* failure;
  } cases[] = {
      {ProbeCommand(tree.record, "two exit=5"), "Execution failed (5)\n"},
      {"no-such-program-anywhere two", "Execution failed (1)\n"},
      {tooLong, "Execution failed (1)\n"},
  };
  for (const Case& c : cases) {
    // The tree is shared by the cases and the probes append, so the runs of the previous case have
    // to go first.
    std::filesystem::remove(tree.record);
    std::string scripts = Script("1", ProbeCommand(tree.record, "one")) +
                          Script("3", ProbeCommand(tree.record, "three"));
    Manifest manifest;
    manifest.Load(tree.dir, Component("PostUninstall", scripts));
    // Added after entries 1 and 3, yet it must run between them.
    manifest.SetValue({"Components", "agent", "PostUninstall"}, "2", c.second);
    Messages messages(tree.dir);
    EXPECT_EQ(tree.Run(manifest, "PostUninstall"), 0);
    std::vector<std::string> expected{"one", "two", "three"};
    // Only the first case starts a program that can leave a record before it fails.
    if (c.second != cases[0].second) expected = {"one", "three"};
    EXPECT_EQ(tree.FirstArgs(), expected);
    EXPECT_EQ(messages.console(), c.failure);
    EXPECT_EQ(messages.LogCount("Execution failed"), 1);
  }
}

// Entry 1 is a section without a value, so RunScript returns 1 before starting anything, and entry
// 2 still runs.
TEST(RunComponentScriptsTest, ASectionEntryCountsAsAFailedCommand) {
  ScriptTree tree;
  Manifest manifest;
  manifest.Load(tree.dir,
                Component("Uninstall", "...1\n" + Script("2", ProbeCommand(tree.record, "two"))));
  Messages messages(tree.dir);
  EXPECT_EQ(tree.Run(manifest), 0);
  EXPECT_EQ(tree.FirstArgs(), std::vector<std::string>{"two"});
  EXPECT_EQ(messages.console(), "Execution failed (1)\n");
}

// The token sits between two runs of 1500 characters, so a command cut short or a misplaced
// replacement would change the argument.
TEST(RunComponentScriptsTest, ALongCommandRunsWhole) {
  ScriptTree tree;
  std::string longArg = std::string(1500, 'a') + "$INSTALLDIR" + std::string(1500, 'b');
  Manifest manifest;
  manifest.SetValue({"Components", "agent", "Uninstall"}, "1", ProbeCommand(tree.record, longArg));
  Messages messages(tree.dir);
  EXPECT_EQ(tree.Run(manifest), 1);
  std::vector<ProbeRun> runs = ReadProbeRuns(tree.record);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{std::string(1500, 'a') + tree.install +
                                                   std::string(1500, 'b')});
}

// An install directory whose name holds blanks, quotes or a shell's
// metacharacters reaches each program as the one argument it was written
// as, wherever the token stands in the word, and a program named through it
// is the one inside. A planted program named like the directory's first
// word is never run.
TEST(RunComponentScriptsTest, TheInstallDirectoryStaysOneArgument) {
  std::vector<std::string> names = {"Sample Agent", "a&b;(d)^e", "two  blanks", "x$(id)`y`"};
  // Windows names hold none of these.
  if (!removal_test::OnWindows()) names.insert(names.end(), {"say \"hi\" \\\"", "a|b<c>", "a\ttab"});
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScriptTree tree;
    std::string install = tree.dir.Path(name);
    support::CopyProbe(install, "bin/probe");
    support::CopyProbe(tree.dir.path(), "Sample");  // what a split name would start
    char sep = os::PathSeparator();
    std::string rec = "\"" + tree.record + "\"";
    std::string scripts =
        Script("1", ProbeCommand(tree.record, "$INSTALLDIR" + std::string(1, sep) + "a")) +
        Script("2", ProbeCommand(tree.record, "\"in $INSTALLDIR quotes\" pre$INSTALLDIR"));
    // A program's name can't hold a quote (see the refusals below).
    bool named = name.find('"') == std::string::npos;
    if (named)
      scripts += Script("3", "\"$INSTALLDIR" + std::string(1, sep) + "bin" + sep + "probe\" " + rec + " own");
    Manifest manifest;
    manifest.Load(tree.dir, Component("Uninstall", scripts));
    Messages messages(tree.dir);
    EXPECT_EQ(RunComponentScripts(manifest.root(), "agent", install.c_str(), tree.fallback.c_str(),
                                  tree.tempDir, "Uninstall"),
              1)
        << messages.console() << messages.log();
    std::vector<ProbeRun> runs = ReadProbeRuns(tree.record);
    ASSERT_EQ(runs.size(), named ? 3u : 2u) << messages.log();
    EXPECT_EQ(runs[0].args, std::vector<std::string>{install + sep + "a"});
    EXPECT_EQ(runs[1].args, (std::vector<std::string>{"in " + install + " quotes", "pre" + install}));
    if (named) {
      EXPECT_EQ(runs[2].args, std::vector<std::string>{"own"});
    }
  }
}

// cmd reads what follows /c once more: the directory stays one name there
// too, and a planted `Sample.cmd' beside `Sample Agent' never runs.
TEST(RunComponentScriptsTest, CmdGetsTheInstallDirectoryWhole) {
  if (!removal_test::OnWindows()) GTEST_SKIP() << "cmd.exe exists only on Windows";
  ScriptTree tree;
  std::string install = tree.dir.Path("Sample Agent");
  std::filesystem::create_directories(install);
  std::string planted = tree.dir.Path("planted-ran"), ran = tree.dir.Path("ran");
  ASSERT_TRUE(support::WriteFile(tree.dir.Path("Sample.cmd"), "echo x > \"" + planted + "\"\r\n"));
  ASSERT_TRUE(support::WriteFile(install + "\\uninstall.cmd",
                                 "echo %~1> \"" + ran + "\"\r\n"));
  Manifest manifest;
  manifest.Load(tree.dir, Component("Uninstall", Script("1", "cmd.exe /c $INSTALLDIR\\uninstall.cmd "
                                                             "$INSTALLDIR\\log")));
  Messages messages(tree.dir);
  EXPECT_EQ(RunComponentScripts(manifest.root(), "agent", install.c_str(), tree.fallback.c_str(),
                                tree.tempDir, "Uninstall"),
            1)
      << messages.console() << messages.log();
  EXPECT_FALSE(support::FileExists(planted));
  EXPECT_EQ(support::ReadText(ran), install + "\\log\n");
}

// What can't stay one argument is refused, naming why, and the script
// counts as failed: a quote in a program's name, or a `%' that cmd would
// expand.
TEST(RunComponentScriptsTest, ADirectoryThatCantStayWholeIsRefused) {
  ScriptTree tree;
  struct Case {
    std::string install, command, why;
  } cases[] = {
      {tree.dir.Path("100%PATH%"), "cmd.exe /c $INSTALLDIR\\u.cmd", "cmd would read"},
      {tree.dir.Path("q\"uote"), "\"$INSTALLDIR/bin/probe\"", "a program's name can't hold a quote"},
  };
  for (const Case& c : cases) {
    Manifest manifest;
    manifest.Load(tree.dir, Component("Uninstall", Script("1", c.command)));
    Messages messages(tree.dir);
    EXPECT_EQ(RunComponentScripts(manifest.root(), "agent", c.install.c_str(),
                                  tree.fallback.c_str(), tree.tempDir, "Uninstall"),
              0);
    EXPECT_NE(messages.console().find(c.why), std::string::npos) << messages.console();
  }
}

// The manifest has the component but not the requested section, which counts as success and
// returns before the heading is logged.
TEST(RunComponentScriptsTest, NoSectionRunsNothing) {
  ScriptTree tree;
  Manifest manifest;
  manifest.Load(tree.dir, Component("Uninstall", Script("1", ProbeCommand(tree.record))));
  Messages messages(tree.dir);
  EXPECT_EQ(tree.Run(manifest, "PostUninstall"), 1);
  EXPECT_EQ(messages.log(), "");
  EXPECT_FALSE(support::FileExists(tree.record));
}

TEST(RunCommandLineTest, ReturnsTheExitCodeOfARealProgram) {
  if (!removal_test::OnWindows()) GTEST_SKIP() << "cmd.exe exists only on Windows";
  EXPECT_EQ(RunCommandLine("cmd.exe /c exit 4", nullptr, 1), 4);
  EXPECT_EQ(RunCommandLine("cmd /c exit 0", "C:\\", 1), 0);
}

}  // namespace
