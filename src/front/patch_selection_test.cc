#include "front/patch_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "front/run_settings.h"
#include "removal/bundle_removal.h"
#include "removal/removal_test_fixture.h"

namespace {

using removal_test::InstallTree;
using removal_test::Manifest;
using removal_test::Messages;

// The entries left under /Patches, in the section's order.
std::vector<std::string> Bundles(Hive* root) {
  // Values are listed as well as sections, which is why FIX_VALUE stays in the expected lists. The
  // names are copied, so they outlive later changes to the tree.
  std::vector<std::string> names;
  Hive* patches = HiveGetSection(root, nullptr, "/Patches");
  TableIter iter;
  HiveIterBegin(&iter, patches);
  while (HiveEntry* entry = HiveIterNext(&iter)) names.push_back(HiveEntryName(entry));
  HiveIterEnd(&iter);
  return names;
}

struct SelectionTest : testing::Test {
  // The front's removals take the tree's places from the settings.
  SelectionTest() {
    Settings.InstallDir = tree.install.c_str();
    Settings.BackupDir = tree.backup.c_str();
    Settings.Force = 0;
  }
  ~SelectionTest() override {
    ReportRemovedBundles(false);
    Settings = saved;
  }

  RunSettings saved = Settings;  // put back once the test is over
  InstallTree tree;
  support::TempDir scratch{"selection"};
  Manifest manifest;

  std::vector<std::string> Left() { return Bundles(manifest.root()); }
};

// BASE is the base bundle; the rest are patches that remove cleanly, and a
// value among them that is no bundle.
const char* const kPatches =
    "Product\n.Base=BASE\n"
    "Patches\n.BASE\n..Uses\n.FIX_1\n..Uses\n.F*X\n..Uses\n.HOTFIX\n..Uses\n.FIX_VALUE=1\n";

// The star is special only when it is the whole pattern: "F*" is searched for literally and
// removes F*X alone, while "FIX" also finds HOTFIX's neighbour FIX_1 but not HOTFIX itself.
TEST_F(SelectionTest, SelectsByPatternAndNeverTheBase) {
  struct Case {
    const char* pattern;
    std::vector<std::string> left;
  } cases[] = {
      {"*", {"BASE", "FIX_VALUE"}},
      {"", {"BASE", "FIX_VALUE"}},
      {"FIX", {"BASE", "F*X", "FIX_VALUE"}},
      {"F*", {"BASE", "FIX_1", "HOTFIX", "FIX_VALUE"}},
      {"BASE", {"BASE", "FIX_1", "F*X", "HOTFIX", "FIX_VALUE"}},
      {"fix", {"BASE", "FIX_1", "F*X", "HOTFIX", "FIX_VALUE"}},
  };
  // Each case loads a new manifest, since the previous one has lost its bundles.
  for (const Case& c : cases) {
    Manifest m;
    m.Load(scratch, kPatches);
    Settings.Base = HiveGetString(m.root(), nullptr, "/Product/Base");
    Messages messages(scratch);
    EXPECT_EQ(SelectAndRemove(m.root(), c.pattern), 1) << c.pattern;
    messages.Finish();
    std::vector<std::string> left = Bundles(m.root());
    // Both lists are sorted, so the comparison does not depend on the section's order.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = c.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << "pattern \"" << c.pattern << "\"";
    EXPECT_EQ(messages.console().find("Couldn't find"), std::string::npos) << c.pattern;
  }
}

TEST_F(SelectionTest, NoPatchesSectionIsNothingToDo) {
  manifest.Load(scratch, "Product\n.Base=BASE\n");
  EXPECT_EQ(SelectAndRemove(manifest.root(), "*"), 1);
}

TEST_F(SelectionTest, RemovalsStopAtTheFirstFailure) {
  // Written A, C, B: the section visits A, B, C. B uses a component that
  // the manifest does not know, so its check fails.
  manifest.Load(scratch, "Patches\n.A\n..Uses\n.C\n..Uses\n.B\n..Uses\n...ghost=1\n");
  // With a null base, no name is excluded from the selection.
  Settings.Base = nullptr;
  ASSERT_EQ(Left(), (std::vector<std::string>{"A", "B", "C"}));
  Messages messages(scratch);
  EXPECT_EQ(SelectAndRemove(manifest.root(), "*"), 0);
  EXPECT_EQ(messages.console(),
            "Uninstalling: A\n\n"
            "Uninstalling: B\n"
            "Failed to remove patch `B' because one or more components were missing backups.\n\n");
  // A is gone for good, B failed and C was never tried.
  EXPECT_EQ(Left(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(SelectionTest, ManyLongNamesAreAllRemoved) {
  // 60 names of 120 characters: far more than a fixed list of 2047 would
  // hold.
  std::string text = "Patches\n";
  // Each name takes 121 bytes with its NUL, 7260 in all. The list starts with room for 2168 bytes,
  // then doubles to 4336 at the 18th name and to 8672 at the 36th.
  for (int i = 0; i < 60; ++i) {
    std::string name = "PATCH_" + std::to_string(i) + "_";
    text += "." + name + std::string(120 - name.size(), 'x') + "\n..Uses\n";
  }
  manifest.Load(scratch, text);
  Settings.Base = nullptr;
  Messages messages(scratch);
  EXPECT_EQ(SelectAndRemove(manifest.root(), "PATCH_"), 1);
  // Must come before the success lines are counted.
  ReportRemovedBundles(true);
  EXPECT_EQ(messages.LogCount("Out of memory"), 0);
  EXPECT_EQ(messages.LogCount("Successfully removed patch"), 60);
  EXPECT_TRUE(Left().empty());
}

}  // namespace
