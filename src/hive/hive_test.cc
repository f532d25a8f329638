/*
 * Checks the public hive calls against a small tree built in memory, with no file read or written.
 * Each test gets a fresh root from the fixture, fills it through the setters or HiveAddSection,
 * and reads it back by path, by whole name or by iteration. Setters take their name literally or
 * as a path format depending on the call, so several tests store with one kind of call and look up
 * with another. The setters' results are not looked at here; a refused change shows only in what
 * the tree holds afterwards.
 */
#include "hive/hive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HiveTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no entries carry over. Section
  // handles and texts taken from root end with it in the destructor.
  HiveTest() { HiveCreate(&root); }
  ~HiveTest() override { HiveFree(&root); }

  // The names of section's entries in iteration order, joined by commas.
  static std::string Names(Hive* section) {
    // Iteration order is not sorted, so the expected strings in the tests pin the table's own
    // order. Only the section's direct entries are listed, not those further down.
    std::string names;
    TableIter iter;
    HiveIterBegin(&iter, section);
    while (HiveEntry* entry = HiveIterNext(&iter)) {
      if (!names.empty()) names += ",";
      names += HiveEntryName(entry);
    }
    HiveIterEnd(&iter);
    return names;
  }

  Hive root;
};

TEST_F(HiveTest, SetIntMakesThePathAndReadsBack) {
  HiveSetInt(&root, nullptr, 7, "/X/Y/Z");
  Hive* x = HiveGetSection(&root, nullptr, "/X");
  // Stops the test here because a null section in the next call would mean root, not X.
  ASSERT_NE(x, nullptr);
  EXPECT_NE(HiveGetSection(&root, x, "Y"), nullptr);
  EXPECT_EQ(HiveGetInt(&root, nullptr, -1, "/X/Y/Z"), 7);
  // Z exists but is a value, so asking for it as a section gives null. Its number is kept as
  // decimal text, which the string getter returns.
  EXPECT_EQ(HiveGetSection(&root, nullptr, "/X/Y/Z"), nullptr);
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/X/Y/Z"), "7");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
  // literal would give a wider type.
  HiveSetInt(&root, nullptr, -2147483647 - 1, "/X/Y/Z");
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/X/Y/Z"), "-2147483648");
}

TEST_F(HiveTest, KindsNeverChange) {
  HiveSetInt(&root, nullptr, 1, "/S/v");
  HiveSetInt(&root, nullptr, 2, "/S/v/deeper");  // would pass through a value
  HiveSetInt(&root, nullptr, 3, "/S");           // final entry is a section
  HiveSetString(&root, nullptr, "text", "S");
  EXPECT_EQ(HiveAddSection(&root, HiveGetSection(&root, nullptr, "S"), "v"), nullptr);
  EXPECT_STREQ(HiveGetString(&root, nullptr, "/S/v"), "1");
  EXPECT_NE(HiveGetSection(&root, nullptr, "/S"), nullptr);
  // A single S and a single v show that the refused calls left neither a second entry of the same
  // name nor a stray one.
  EXPECT_EQ(Names(&root), "S");
  EXPECT_EQ(Names(HiveGetSection(&root, nullptr, "/S")), "v");
}

TEST_F(HiveTest, PathGrammar) {
  Hive* a = HiveAddSection(&root, nullptr, "A");
  // HiveSetString stores its last argument as one whole name, slashes included, while
  // HiveGetString cuts its expanded path at them. So "p/q" below is one entry of A that the path
  // /A/p/q cannot reach.
  HiveSetString(&root, a, "in A", "v");
  HiveSetString(&root, nullptr, "at root", "v");
  HiveSetString(&root, a, "slashed", "p/q");
  HiveSetString(&root, a, "escaped", "a\\/b");
  HiveSetString(&root, a, "trailing", "t\\");
  HiveSetString(&root, a, "empty name", "");
  HiveSetString(&root, nullptr, "root slash", "/w");
  HiveSetString(&root, a, "A slash", "/w");
  struct Case {
    Hive* section;
    const char* path;
    const char* expected;
  } cases[] = {
      {a, "/v", "at root"},           // absolute ignores the section
      {a, "v", "in A"},
      {nullptr, "v", "at root"},      // relative with no section starts at root
      {nullptr, "A/v", "in A"},
      {nullptr, "/A/p/q", nullptr},   // the slash cuts: no section p
      {a, "a\\/b", "escaped"},        // the backslash keeps it and stays in the name
      {a, "t\\", "trailing"},         // a last backslash is ordinary
      {a, "", "empty name"},
      {nullptr, "/A/", "empty name"},  // a path ending in a slash names the empty entry
      {nullptr, "A//v", nullptr},      // no section with the empty name
  };
  for (const Case& c : cases) {
    const char* got = HiveGetString(&root, c.section, "%s", c.path);
    if (c.expected) {
      EXPECT_STREQ(got, c.expected) << c.path;
    } else {
      EXPECT_EQ(got, nullptr) << c.path;
    }
  }
  // The by-name getters do not cut at slashes, so they reach the entries that the path getter
  // misses.
  EXPECT_STREQ(HiveGetStringByName(&root, a, "%s", "p/q"), "slashed");
  EXPECT_STREQ(HiveGetStringByName(&root, a, "%s", "/w"), "A slash");  // not from root
  EXPECT_STREQ(HiveGetStringByName(&root, nullptr, "/w"), "root slash");
  // By name, a slash is an ordinary character and not the root, and no section is called that.
  EXPECT_EQ(HiveGetSectionByName(&root, nullptr, "/"), nullptr);
}

TEST_F(HiveTest, SlashAloneIsTheRoot) {
  Hive* a = HiveAddSection(&root, nullptr, "A");
  // The root is recognised from the format text itself. When "%s" expands to the same slash, the
  // walk instead looks for an entry with an empty name in root, and there is none.
  EXPECT_EQ(HiveGetSection(&root, a, "/"), &root);
  EXPECT_EQ(HiveGetSection(&root, a, "%s", "/"), nullptr);  // the empty name in root
  // The doubled slash makes a section with an empty name between A and B, which the last check
  // finds from A.
  HiveSetInt(&root, nullptr, 1, "/A//B");
  EXPECT_EQ(HiveGetInt(&root, nullptr, 0, "/A//B"), 1);
  EXPECT_NE(HiveGetSectionByName(&root, a, "%s", ""), nullptr);
}

TEST_F(HiveTest, GetIntReadsLikeScanf) {
  Hive* values = HiveAddSection(&root, nullptr, "N");
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"12abc", 12}, {"abc", -9}, {"", -9}, {"  -5", -5}, {"+3", 3},
               {"- 3", -9}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
  for (const Case& c : cases) {
    // Overwrites the same entry for each case. Text without a leading number gives the default -9,
    // and numbers out of range stop at the nearest int32_t limit.
    HiveSetString(&root, values, c.text, "n");
    EXPECT_EQ(HiveGetInt(&root, values, -9, "n"), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(HiveGetInt(&root, nullptr, -9, "N"), -9) << "a section has no number";
}

TEST_F(HiveTest, RelativeFormatsFromAHeldSection) {
  HiveSetInt(&root, nullptr, 2, "/Components/%s/Revisions/%d/RefCount", "core", 3);
  Hive* revisions = HiveGetSection(&root, nullptr, "/Components/%s/Revisions", "core");
  ASSERT_NE(revisions, nullptr);
  EXPECT_EQ(HiveGetInt(&root, revisions, 0, "%d/RefCount", 3), 2);
  EXPECT_EQ(HiveGetInt(&root, revisions, 0, "%d/RefCount", 4), 0);
  // Section 4 now exists but has no RefCount, so the default still comes back, as it did when the
  // section itself was missing.
  HiveSetInt(&root, nullptr, 1, "/Components/core/Revisions/4/Other");
  EXPECT_EQ(HiveGetInt(&root, revisions, -1, "%d/RefCount", 4), -1);
}

TEST_F(HiveTest, NamesAreTakenLiterally) {
  // Were this name used as a format, %s and %n would read arguments that were never passed. The
  // getter does format, so it is given the name through "%s".
  HiveSetString(&root, nullptr, "kept", "100%s%n");
  EXPECT_EQ(Names(&root), "100%s%n");
  EXPECT_STREQ(HiveGetStringByName(&root, nullptr, "%s", "100%s%n"), "kept");
  HiveSetString(&root, nullptr, "Other", "Name");
  EXPECT_EQ(HiveGetString(&root, nullptr, "name"), nullptr) << "letter case matters";
}

TEST_F(HiveTest, DeleteTakesTheWholeSubTree) {
  HiveSetInt(&root, nullptr, 1, "/A/B/C");
  HiveSetInt(&root, nullptr, 2, "/A/D");
  HiveSetInt(&root, nullptr, 3, "/E");
  // Deleting a missing entry must leave its siblings alone; B and D are still in A after this
  // call.
  HiveDelete(&root, nullptr, "/A/Missing");
  HiveDelete(&root, nullptr, "/A/B");
  EXPECT_EQ(HiveGetSection(&root, nullptr, "/A/B"), nullptr);
  EXPECT_EQ(HiveGetString(&root, nullptr, "/A/B/C"), nullptr);
  EXPECT_EQ(Names(HiveGetSection(&root, nullptr, "A")), "D");
  HiveDeleteByName(&root, nullptr, "%s", "A");
  EXPECT_EQ(Names(&root), "E");
  // Making A again must not bring back D, which went away with the old A.
  HiveSetInt(&root, nullptr, 4, "/A/B/C");  // a new entry, not the old one
  EXPECT_EQ(HiveGetInt(&root, nullptr, 0, "/A/B/C"), 4);
  EXPECT_EQ(HiveGetString(&root, nullptr, "/A/D"), nullptr);
}

TEST_F(HiveTest, OrderOfAdditionsAndDeletions) {
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) HiveSetString(&root, nullptr, "1", name);
  // The expected order shows a alone, then the next four newest first (e, d, c, b), then f
  // starting another group. Once c is gone, g goes into that group of four and is listed at its
  // front, ahead of e.
  EXPECT_EQ(Names(&root), "a,e,d,c,b,f");
  HiveDelete(&root, nullptr, "c");
  HiveSetString(&root, nullptr, "1", "g");
  EXPECT_EQ(Names(&root), "a,g,e,d,b,f");
  HiveSetString(&root, nullptr, "2", "a");  // setting again keeps the place
  EXPECT_EQ(Names(&root), "a,g,e,d,b,f");
}

TEST_F(HiveTest, HandlesAndTextsStayPutWhileTheTreeChanges) {
  Hive* held = HiveAddSection(&root, nullptr, "held");
  HiveSetString(&root, held, "value", "v");
  const char* text = HiveGetString(&root, held, "v");
  // Two thousand additions to root, then a thousand deletions, make its table change a great deal
  // while held and text are still in use.
  for (int i = 0; i < 2000; ++i) HiveSetInt(&root, nullptr, i, "/n%d/x", i);
  for (int i = 0; i < 2000; i += 2) HiveDelete(&root, nullptr, "/n%d", i);
  EXPECT_EQ(HiveGetSection(&root, nullptr, "held"), held);
  // Compares the two pointers, not the characters: the text must not have moved. The next line
  // checks the characters.
  EXPECT_EQ(HiveGetString(&root, held, "v"), text);
  EXPECT_STREQ(text, "value");
  EXPECT_EQ(HiveGetInt(&root, nullptr, -1, "/n%d/x", 1999), 1999);
}

TEST_F(HiveTest, SetStringFromItsOwnValue) {
  HiveSetString(&root, nullptr, "a longer text than the rest", "v");
  // The new text lies inside the value being replaced: skipping the 9 characters of "a longer "
  // leaves "text than the rest". The setter must copy it before the old text is released or
  // overwritten.
  HiveSetString(&root, nullptr, HiveGetString(&root, nullptr, "v") + 9, "v");
  EXPECT_STREQ(HiveGetString(&root, nullptr, "v"), "text than the rest");
}

TEST_F(HiveTest, LongPathsAreNeverCut) {
  std::string longName(300, 'n');
  // Shares its first 250 characters with longName, so a walk that cut names at that length would
  // take both for one entry and the 6 would replace the 5.
  std::string cut = longName.substr(0, 250);
  HiveSetInt(&root, nullptr, 5, "/Section/%s", longName.c_str());
  HiveSetInt(&root, nullptr, 6, "/Section/%s", cut.c_str());
  EXPECT_EQ(HiveGetInt(&root, nullptr, 0, "/Section/%s", longName.c_str()), 5);
  EXPECT_EQ(HiveGetInt(&root, nullptr, 0, "/Section/%s", cut.c_str()), 6);
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "/level" + std::to_string(i);
  HiveSetInt(&root, nullptr, 7, "%s/leaf", deep.c_str());
  EXPECT_EQ(HiveGetInt(&root, nullptr, 0, "%s/leaf", deep.c_str()), 7);
  // Removes only the last section, level99, with its leaf; the sections above it stay, as the
  // check on level0 shows.
  HiveDelete(&root, nullptr, "%s", deep.c_str());
  EXPECT_EQ(HiveGetString(&root, nullptr, "%s/leaf", deep.c_str()), nullptr);
  EXPECT_NE(HiveGetSection(&root, nullptr, "/level0"), nullptr);
  Hive* section = HiveGetSection(&root, nullptr, "Section");
  // Reading the stored names catches a cut that setter and getter would make alike, which the
  // lookups above could not show.
  EXPECT_EQ(Names(section), longName + "," + cut);
}

TEST_F(HiveTest, EntryValueOnlyForValues) {
  HiveSetInt(&root, nullptr, 1, "/S/v");
  TableIter iter;
  HiveIterBegin(&iter, &root);
  HiveEntry* entry = HiveIterNext(&iter);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, HIVE_SECTION);
  EXPECT_EQ(HiveEntryValue(entry), nullptr);
  // The iteration ends after S: v belongs to S and is not visited from root.
  EXPECT_EQ(HiveIterNext(&iter), nullptr);
  HiveIterEnd(&iter);
}

}  // namespace
