#include "removal/bundle_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/write_behind.h"
#include "journal/journal.h"
#include "removal/removal_test_fixture.h"
#include "testing/fault_calls.h"

namespace {

using removal_test::InstallTree;
using removal_test::Manifest;
using removal_test::Messages;
using removal_test::UninstallKey;
using support::SameTree;
using support::TreeSnapshot;

// A component whose current revision 2 installed <name>.txt over revision 1,
// with agent-1.bak holding the older <name>.txt.
std::string Component(const std::string& name) {
  return "." + name + "\n..CurrentRevision=2\n..Revisions\n...1\n...2\n....Files\n.....1=" + name +
         ".txt\n";
}

struct BundleTest : testing::Test {
  ~BundleTest() override { ReportRemovedBundles(false); }

  InstallTree tree;
  support::TempDir scratch{"bundle"};
  Manifest manifest;

  // Installs revision 2 of each component and the archive of revision 1.
  void InstallComponents(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      tree.Install({{name + ".txt", name + "-2"}});
      tree.Archive(name, 1, {{name + ".txt", name + "-1"}});
    }
  }

  bool HasBundle(const std::string& name) {
    Hive* patches = HiveGetSection(manifest.root(), nullptr, "/Patches");
    return HiveGetSectionByName(manifest.root(), patches, "%s", name.c_str()) != nullptr;
  }
  int Current(const std::string& component) {
    return HiveGetInt(manifest.root(), nullptr, -99, "/Components/%s/CurrentRevision",
                      component.c_str());
  }

  // The names of the bundle's Uses section in the order the removal visits them.
  std::vector<std::string> UsesOrder(const std::string& bundle) {
    Hive* patches = HiveGetSection(manifest.root(), nullptr, "/Patches");
    Hive* section = HiveGetSectionByName(manifest.root(), patches, "%s", bundle.c_str());
    Hive* uses = HiveGetSection(manifest.root(), section, "Uses");
    std::vector<std::string> names;
    TableIter iter;
    HiveIterBegin(&iter, uses);
    while (HiveEntry* entry = HiveIterNext(&iter)) names.push_back(HiveEntryName(entry));
    HiveIterEnd(&iter);
    return names;
  }
};

// Runs with the force option off (0) and on (1).
struct ForcedBundleTest : BundleTest, testing::WithParamInterface<int> {};

TEST_F(BundleTest, ABundleWithoutComponentsIsStillRemovedWithItsKey) {
  UninstallKey key(tree);
  manifest.Load(scratch,
                "Patches\n.EMPTY\n..Uses\n..AddRemoveKey=" + key.name() + "\n.OTHER\n..Uses\n");
  Messages messages(scratch);
  EXPECT_EQ(RemoveBundle(tree.settings, manifest.root(), "EMPTY"), 1);
  ReportRemovedBundles(true);
  EXPECT_EQ(messages.console(), "Uninstalling: EMPTY\n\nSuccessfully removed patch `EMPTY'.\n");
  EXPECT_EQ(messages.LogCount("Removing Win32 Uninstall key: " + key.name()), 1);
  EXPECT_FALSE(key.Exists());
  EXPECT_FALSE(HasBundle("EMPTY"));
  EXPECT_TRUE(HasBundle("OTHER"));
  if (!removal_test::OnWindows()) {
    std::string value;
    EXPECT_EQ(os::RegistryReadValue((std::string(UninstallKey::PARENT) + "\\OtherProduct").c_str(),
                                    "DisplayName", &value)
                  .error,
              0u);
  }
}

TEST_F(BundleTest, AnUndoPutsTheUninstallKeyBack) {
  UninstallKey key(tree);
  manifest.Load(scratch, "Patches\n.EMPTY\n..Uses\n..AddRemoveKey=" + key.name() + "\n");
  Messages messages(scratch);
  ASSERT_EQ(JournalStart(scratch.path().c_str()), 1);
  EXPECT_EQ(RemoveBundle(tree.settings, manifest.root(), "EMPTY"), 1);
  EXPECT_FALSE(key.Exists());
  EXPECT_EQ(JournalFinalize(UNDO), 1);
  std::string value;
  EXPECT_EQ(os::RegistryReadValue(key.Path().c_str(), "DisplayName", &value).error, 0u);
  EXPECT_EQ(value, "Test");
}

TEST_F(BundleTest, ANameIsTakenLiterally) {
  // "FIX/7%s" is one bundle; FIX with a section 7%s inside is another.
  manifest.Load(scratch, "Patches\n.FIX/7%s\n..Uses\n.FIX\n..Uses\n..7%s\n...Uses\n");
  Messages messages(scratch);
  EXPECT_EQ(RemoveBundle(tree.settings, manifest.root(), "FIX/7%s"), 1);
  ReportRemovedBundles(true);
  EXPECT_EQ(messages.console(), "Uninstalling: FIX/7%s\n\nSuccessfully removed patch `FIX/7%s'.\n");
  EXPECT_FALSE(HasBundle("FIX/7%s"));
  EXPECT_TRUE(HasBundle("FIX"));
  EXPECT_NE(HiveGetSection(manifest.root(), nullptr, "/Patches/FIX/7%%s/Uses"), nullptr);
}

// A component name that would not stay one file name in its archive's path
// is refused before anything is read or changed: "c\\..\\..\\evil" would
// otherwise name an archive outside the backup directory, extract it and
// delete it.
TEST_F(BundleTest, AComponentNameThatCannotFormAFileNameIsRefused) {
  InstallComponents({"good"});
  ASSERT_TRUE(support::WriteFile(tree.dir.Path("backup/c/.keep"), ""));
  tree.Install({{"evil.txt", "evil-2"}});
  std::vector<ArchiveSource> members{{"evil.txt", "planted", 0, 0}};
  int err = 0;
  ASSERT_EQ(ArchiveBuild(tree.dir.Path("evil-1.bak").c_str(), members, "", &err), 1);
  const char* names[] = {"c\\..\\..\\evil", "c/../../evil", "C:evil", ".", "..",
                         "good.",           "good ",        "good\t"};
  for (const char* bad : names) {
    SCOPED_TRACE(bad);
    Manifest m;
    m.Load(scratch, "Patches\n.FIX\n..Uses\n...good=2\n");
    m.SetValue({"Patches", "FIX", "Uses"}, bad, "2");
    m.SetValue({"Components", bad}, "CurrentRevision", "2");
    TreeSnapshot before = tree.Everything();
    Messages messages(scratch);
    EXPECT_EQ(RemoveBundle(tree.settings, m.root(), "FIX"), 0);
    EXPECT_NE(messages.console().find("Component name `" + std::string(bad) +
                                      "' of /Patches/FIX/Uses can't form a file name; refused."),
              std::string::npos)
        << messages.console();
    EXPECT_TRUE(SameTree(before, tree.Everything()));
    EXPECT_NE(HiveGetSection(m.root(), nullptr, "/Patches/FIX/Uses"), nullptr);
  }
}

// The console and the log both say why: a log that shows the run's failure
// must show its cause.
TEST_F(BundleTest, ABundleThatIsNotThereIsReportedOnTheConsoleAndInTheLog) {
  const char* manifests[] = {"Components\n", "Patches\n.OTHER\n..Uses\n",
                             "Patches\n.FIX\n..AddRemoveKey=x\n", "Patches\n.FIX=value\n"};
  for (const char* text : manifests) {
    Manifest m;
    m.Load(scratch, text);
    Messages messages(scratch);
    EXPECT_EQ(RemoveBundle(tree.settings, m.root(), "FIX"), 0);
    EXPECT_EQ(messages.console(), "Couldn't find patch `FIX' to remove.\n") << text;
    EXPECT_NE(messages.log().find("Couldn't find patch `FIX' to remove."), std::string::npos)
        << text;
  }
}

TEST_P(ForcedBundleTest, AMissingBackupFailsTheCheckUnlessForced) {
  int force = GetParam();
  {
    UninstallKey key(tree);
    tree.Install({{"lost.txt", "lost-2"}, {"kept.txt", "kept-2"}});
    tree.Archive("kept", 1, {{"kept.txt", "kept-1"}});
    manifest.Load(scratch,
                  "Patches\n.FIX\n..Uses\n...lost=2\n...kept=2\n..AddRemoveKey=" + key.name() +
                      "\nComponents\n" + Component("lost") + Component("kept"));
    tree.settings.force = force;
    std::string text = manifest.Text(scratch);
    TreeSnapshot before = tree.Everything();
    Messages messages(scratch);
    int result = RemoveBundle(tree.settings, manifest.root(), "FIX");
    ReportRemovedBundles(true);
    messages.Finish();
    if (!force) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(
          messages.console(),
          "Uninstalling: FIX\n"
          "Failed to remove patch `FIX' because one or more components were missing backups.\n\n");
      EXPECT_EQ(manifest.Text(scratch), text);
      EXPECT_TRUE(SameTree(before, tree.Everything()));
      EXPECT_TRUE(key.Exists());
      return;
    }
    // Forced: the component without backups goes whole, the other is
    // rolled back, and the bundle is removed.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(HiveGetSection(manifest.root(), nullptr, "/Components/lost"), nullptr);
    Hive* root = manifest.root();
    EXPECT_EQ(HiveGetInt(root, nullptr, -99, "/Components/kept/CurrentRevision"), 1);
    EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{"kept.txt", "kept-1"}}), tree.InstallSnapshot()));
    // The dropped component's file is gone for good: no false success.
    EXPECT_NE(messages.console().find("Removed patch `FIX' with errors: 1 file could not be "
                                      "restored (see the log)."),
              std::string::npos)
        << messages.console();
    EXPECT_EQ(messages.console().find("Successfully"), std::string::npos);
    EXPECT_EQ(messages.LogCount("Could not restore `"), 1);
    EXPECT_FALSE(key.Exists());
  }
}

// A restored file whose write fails is found after the pass has gone on to
// later components, in either order of the writes: the run fails, names the
// file and the component it belongs to, and the undo restores everything.
TEST_F(BundleTest, AWriteThatFailsBehindFailsTheRunAndTheUndoRestoresAll) {
  for (int writers : {WRITERS_POOL, WRITERS_ONE}) {
    SCOPED_TRACE(writers == WRITERS_ONE ? "one writer" : "all writers");
    InstallTree fresh;
    manifest.Load(scratch, "Patches\n.FIX\n..Uses\n...one=2\n...two=2\n...three=2\nComponents\n" +
                               Component("one") + Component("two") + Component("three"));
    fresh.Install({{"one.txt", "one-2"}, {"two.txt", "two-2"}, {"three.txt", "three-2"}});
    for (const char* name : {"one", "two", "three"})
      fresh.Archive(name, 1, {{std::string(name) + ".txt", std::string(name) + "-1"}});
    fresh.settings.writers = writers;
    TreeSnapshot before = fresh.Everything();
    std::filesystem::create_directories(fresh.work);
    ASSERT_EQ(JournalStart(fresh.work.c_str()), 1);
    os::FaultPlan plan;
    plan.at = 1;
    plan.operation = "open";
    plan.path = fresh.InstallPath("two.txt");
    os::FaultKind("eio", &plan);
    Messages messages(scratch);
    int result;
    {
      os::ScopedFaultCalls faults(plan);
      result = RemoveBundle(fresh.settings, manifest.root(), "FIX");
    }
    messages.Finish();
    EXPECT_EQ(result, 0);
    EXPECT_NE(messages.console().find("Failed to write to " + plan.path), std::string::npos)
        << messages.console();
    EXPECT_EQ(messages.LogCount("Unexpected error committing removal of component two revision 2."),
              1);
    JournalFinalize(UNDO);
    std::filesystem::remove_all(fresh.work);
    EXPECT_TRUE(SameTree(before, fresh.Everything()));
  }
}

TEST_P(ForcedBundleTest, AFailedCommitStopsAtTheFailingComponentUnlessForced) {
  int force = GetParam();
  {
    UninstallKey key(tree);
    // Written one, three, two: the section visits them one, two, three.
    manifest.Load(
        scratch,
        "Patches\n.FIX\n..Uses\n...one=2\n...three=2\n...two=2\n..AddRemoveKey=" + key.name() +
            "\nComponents\n" + Component("one") + Component("two") + Component("three"));
    ASSERT_EQ(UsesOrder("FIX"), (std::vector<std::string>{"one", "two", "three"}));
    tree.Install({{"one.txt", "one-2"}, {"two.txt", "two-2"}, {"three.txt", "three-2"}});
    tree.Archive("one", 1, {{"one.txt", "one-1"}});
    tree.Archive("three", 1, {{"three.txt", "three-1"}});
    // Present for the check, but no archive to extract.
    ASSERT_TRUE(support::WriteFile(tree.ArchivePath("two", 1), "broken"));
    tree.settings.force = force;
    Messages messages(scratch);
    int result = RemoveBundle(tree.settings, manifest.root(), "FIX");
    ReportRemovedBundles(true);
    messages.Finish();
    EXPECT_EQ(messages.LogCount("Unexpected error committing removal of component two revision 2."),
              1);
    EXPECT_FALSE(HasBundle("FIX"));
    EXPECT_EQ(Current("one"), 1);
    if (!force) {
      EXPECT_EQ(result, 0);
      // two's files went before its restore failed; three is untouched.
      EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{"one.txt", "one-1"}, {"three.txt", "three-2"}}),
                           tree.InstallSnapshot()));
      EXPECT_EQ(Current("three"), 2);
      EXPECT_TRUE(tree.HasArchive("three", 1));
      EXPECT_TRUE(key.Exists());
      EXPECT_EQ(messages.LogCount("Removing Win32 Uninstall key"), 0);
      EXPECT_EQ(messages.console().find("Successfully"), std::string::npos);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Current("three"), 1);
      EXPECT_FALSE(key.Exists());
      // two's file was deleted and its restore failed.
      EXPECT_NE(messages.console().find("Removed patch `FIX' with errors: 1 file could not be "
                                        "restored (see the log)."),
                std::string::npos)
          << messages.console();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ForceOffAndOn, ForcedBundleTest, testing::Values(0, 1));

TEST_F(BundleTest, TheRegistryIsLeftAloneWithoutAKeyToRemove) {
  UninstallKey key(tree);
  std::string before = key.FileBytes();
  manifest.Load(scratch, "Patches\n.PLAIN\n..Uses\n.GONE\n..Uses\n..AddRemoveKey=NoSuchKey-" +
                             key.name() + "\n");
  {
    Messages messages(scratch);
    EXPECT_EQ(RemoveBundle(tree.settings, manifest.root(), "PLAIN"), 1);
    EXPECT_EQ(messages.LogCount("Uninstall key"), 0);
  }
  Messages messages(scratch);
  EXPECT_EQ(RemoveBundle(tree.settings, manifest.root(), "GONE"), 1);
  EXPECT_EQ(messages.LogCount("Removing Win32 Uninstall key: NoSuchKey-" + key.name()), 1);
  // An absent key is as good as removed: logged as absent, never as a failure.
  EXPECT_EQ(messages.LogCount("Win32 Uninstall key `NoSuchKey-" + key.name() +
                              "' is not there; nothing to remove."),
            1);
  EXPECT_EQ(messages.LogCount("Failed to remove"), 0);
  EXPECT_EQ(key.FileBytes(), before);
  EXPECT_TRUE(key.Exists());
}

TEST_F(BundleTest, AKeyThatCannotBeDeletedIsLoggedAndTheRemovalGoesOn) {
  UninstallKey key(tree);
  os::RegistryKeyContent child;
  child.values.push_back({"x", 1, std::string("1\0", 2)});
  ASSERT_EQ(os::RegistryWriteKey(key.Path().c_str(), "Child", child).error, 0u);
  manifest.Load(scratch, "Patches\n.HELD\n..Uses\n..AddRemoveKey=" + key.name() + "\n");
  Messages messages(scratch);
  EXPECT_EQ(RemoveBundle(tree.settings, manifest.root(), "HELD"), 1);
  EXPECT_EQ(messages.LogCount("Failed to remove Win32 Uninstall key `" + key.name() +
                              "' due to win32 error 5."),
            1);
  EXPECT_TRUE(key.Exists());
  EXPECT_FALSE(HasBundle("HELD"));
}

}  // namespace
