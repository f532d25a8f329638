/*
 * Exercises reading, writing and deleting registry keys against a small known tree, on Windows
 * through the real registry and on Linux through a hive file. A TestKey builds that tree and must
 * exist before the calls that use it, since on Linux its constructor also selects the system
 * directory. Whole keys are compared through Shape, which sorts them first, so the order of
 * listing does not matter. Refused operations are checked twice: by error and stage, and by the
 * file's bytes being unchanged.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/registry_fixture.h"
#include "support/temp_dir.h"

namespace {

using support::RegistryTestKey;

using support::OnWindows;

// A uniquely named key, SOFTWARE\QuorvelTest\<name>, holding
//   Name = value
//   Leaf           with DisplayName = Leaf program
//   Parent\Child   with x = 1
// in Wine's real registry on Windows, in registry.hive of a private system
// directory on Linux. Removed again at the end.
class TestKey {
 public:
  TestKey() {
    if (OnWindows()) {
      RegistryTestKey::Reg("add \"HKLM\\" + name() + "\" /v Name /d value /f");
      RegistryTestKey::Reg("add \"HKLM\\" + name() +
                           "\\Leaf\" /v DisplayName /d \"Leaf program\" /f");
      RegistryTestKey::Reg("add \"HKLM\\" + name() + "\\Parent\\Child\" /v x /d 1 /f");
      return;
    }
    // putenv keeps the string itself, so it must outlive the test.
    static std::string setting;
    // Assigning may move the string's buffer, so putenv has to be called again after each
    // assignment; an earlier pointer may no longer lead to the text.
    setting = "QUORVEL_SYSTEM_DIR=" + dir_.path();
    putenv(setting.data());
    // The number of leading dots is the depth: the test key's segment has three, its values and
    // sub-keys four. Other sits in SOFTWARE itself, outside the test key, so a test can see that
    // changes leave neighbours alone.
    EXPECT_TRUE(support::WriteFile(key_.file(),
                                   "HKEY_LOCAL_MACHINE\n"
                                   ".SOFTWARE\n"
                                   "..Other=kept\n"
                                   "..QuorvelTest\n"
                                   "..." +
                                       key_.name() +
                                       "\n"
                                       "....Name=value\n"
                                       "....Leaf\n"
                                       ".....DisplayName=Leaf program\n"
                                       "....Parent\n"
                                       ".....Child\n"
                                       "......x=1\n"));
  }

  // The key's path below HKEY_LOCAL_MACHINE.
  std::string name() const { return key_.Path(); }

  // The registry file's bytes (Linux only; empty on Windows).
  std::string FileBytes() const { return key_.FileBytes(); }

  // The key's own segment below SOFTWARE\QuorvelTest.
  const std::string& segment() const { return key_.name(); }

  // The registry file (Linux only).
  const std::string& file() const { return key_.file(); }

 private:
  // dir_ must be declared before key_, whose initializer takes its path. Destruction runs the
  // other way round, so key_ is finished while the directory still exists.
  support::TempDir dir_{"registry"};
  RegistryTestKey key_{"SOFTWARE\\QuorvelTest", "Key-", dir_.path()};
};

TEST(RegistryTest, ReadsAValueWholeWhateverTheCase) {
  TestKey key;
  std::string value;
  os::RegistryResult r =
      os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "DisplayName", &value);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(value, "Leaf program");

  // The whole path is put in upper case, so each segment, including the unique one, has to match
  // without regard to case. The cast to unsigned char is needed because toupper is undefined for
  // negative char values.
  std::string upper = key.name();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  value.clear();
  r = os::RegistryReadValue(upper.c_str(), "NAME", &value);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(value, "value");
}

TEST(RegistryTest, TellsAMissingKeyFromAMissingValue) {
  TestKey key;
  // The start value shows that neither failed read writes to its output.
  std::string value = "untouched";
  os::RegistryResult r = os::RegistryReadValue((key.name() + "\\Absent").c_str(), "Name", &value);
  // Both failures carry the same error number; only the stage tells whether the key or the value
  // was missing.
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY);
  r = os::RegistryReadValue(key.name().c_str(), "Absent", &value);
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_ENTRY);
  EXPECT_EQ(value, "untouched");
}

TEST(RegistryTest, DeletesOneKeyAndKeepsTheRest) {
  TestKey key;
  // The key is stored as Leaf, so deleting it as LEAF also checks that case is ignored here.
  os::RegistryResult r = os::RegistryDeleteKey(key.name().c_str(), "LEAF");
  EXPECT_EQ(r.error, 0u);
  std::string value;
  r = os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "DisplayName", &value);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY);
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(os::RegistryReadValue(key.name().c_str(), "Name", &value).error, 0u);
  EXPECT_EQ(value, "value");
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Parent\\Child").c_str(), "x", &value).error, 0u);
  // Only the hive file written on Linux holds Other; the Windows setup does not create it.
  if (!OnWindows()) {
    EXPECT_EQ(os::RegistryReadValue("SOFTWARE", "Other", &value).error, 0u);
    EXPECT_EQ(value, "kept");
  }
}

TEST(RegistryTest, RefusesDeletesThatAreNotOneExistingLeafKey) {
  TestKey key;
  std::string before = key.FileBytes();
  // The rows are a key that still has the sub-key Child, a missing sub-key, a missing parent, and
  // an empty name. Only the missing parent fails at the key stage, because there the opening
  // itself fails.
  struct Case {
    std::string parent;
    const char* subKey;
    uint32_t error;
    int stage;
  } cases[] = {
      {key.name(), "Parent", os::ERROR_DENIED, os::REGISTRY_AT_ENTRY},
      {key.name(), "Absent", os::ERROR_NO_FILE, os::REGISTRY_AT_ENTRY},
      {key.name() + "\\Absent", "Leaf", os::ERROR_NO_FILE, os::REGISTRY_AT_KEY},
      {key.name(), "", os::ERROR_BAD_ARGUMENT, os::REGISTRY_AT_ENTRY},
  };
  for (const Case& c : cases) {
    os::RegistryResult r = os::RegistryDeleteKey(c.parent.c_str(), c.subKey);
    EXPECT_EQ(r.error, c.error) << c.parent << " / " << c.subKey;
    EXPECT_EQ(r.stage, c.stage) << c.parent << " / " << c.subKey;
  }
  // On Windows both strings are empty and this proves nothing, so the reads below check that
  // Parent\Child and Leaf are still there.
  EXPECT_EQ(key.FileBytes(), before);
  std::string value;
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Parent\\Child").c_str(), "x", &value).error, 0u);
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "DisplayName", &value).error,
            0u);
}

// content with its values and sub-keys sorted by name at every level: the
// registry lists sub-keys in an order of its own, so a key written back may
// list them otherwise.
os::RegistryKeyContent Sorted(os::RegistryKeyContent content) {
  // content is a copy, so sorting leaves the caller's key in its own order. Names are compared
  // byte by byte, upper case before lower.
  std::sort(content.values.begin(), content.values.end(),
            [](const os::RegistryValue& a, const os::RegistryValue& b) { return a.name < b.name; });
  for (auto& subKey : content.subKeys) subKey.second = Sorted(subKey.second);
  std::sort(content.subKeys.begin(), content.subKeys.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return content;
}

// The text form of Sorted(content), which shows what differs in a failure.
std::string Shape(const os::RegistryKeyContent& content) {
  return os::RegistryKeyContentText(Sorted(content));
}

os::RegistryValue Value(const std::string& name, uint32_t type, const std::string& data) {
  return {name, type, data};
}

// A key with the registry's common value types, data holding NULs and line
// ends, names the hive text could not hold as they are, and nested sub-keys.
os::RegistryKeyContent RichContent() {
  using namespace std::string_literals;
  os::RegistryKeyContent content;
  // The s suffix keeps the NULs inside and at the end of a literal, which a plain C string would
  // lose. Numbers are stored low byte first: EstimatedSize is 10 27 00 00, that is 0x2710 or
  // 10000. Several names and texts contain dots, '=' or quotes because the hive text gives dots
  // and '=' a meaning of their own.
  content.values = {
      Value("DisplayName", 1, "Quorvel Test Product\0"s),
      Value("", 1, "the default value\0"s),
      Value("InstallLocation", 2, "%ProgramFiles%\\Quorvel\0"s),
      Value("Blob", 3, "\0\x01\r\n\xff=\"\0tail"s),
      Value("Empty", 3, ""),
      Value("EstimatedSize", 4, "\x10\x27\0\0"s),
      Value("Files", 7, "one\0two words\0\0"s),
      Value("Stamp", 11, "\x01\x02\x03\x04\x05\x06\x07\x08"s),
      Value(".dotted = name ", 1, " \"quoted\" \0"s),
      Value("hex(4):0a", 1, "hex(1):41\0"s),
      Value("Child", 1, "a value named like a sub-key\0"s),
  };
  os::RegistryKeyContent grandChild;
  grandChild.values = {Value("Deep", 4, "\x2a\0\0\0"s)};
  os::RegistryKeyContent child;
  child.values = {Value("x", 1, "1\0"s)};
  child.subKeys = {{"Grand Child", grandChild}};
  // A value named Child exists as well, so values and sub-keys must not share one set of names.
  // The second sub-key is empty and has to survive without any value to carry it.
  content.subKeys = {{"Child", child}, {".NET=4", os::RegistryKeyContent()}};
  return content;
}

// Deletes parent\name and everything below it, leaves first, as the single-key
// delete requires.
void DeleteWhole(const std::string& parent, const std::string& name,
                 const os::RegistryKeyContent& content) {
  std::string path = parent + "\\" + name;
  // The children go first, since a key that still has sub-keys is refused with ERROR_DENIED. For
  // RichContent the order is Grand Child, Child, .NET=4 and then the key itself. A sub-key that
  // content does not list would make the delete of its parent fail.
  for (const auto& subKey : content.subKeys) DeleteWhole(path, subKey.first, subKey.second);
  EXPECT_EQ(os::RegistryDeleteKey(parent.c_str(), name.c_str()).error, 0u) << path;
}

TEST(RegistryTest, AWholeKeySurvivesTextDeleteAndWriteExactly) {
  TestKey key;
  const os::RegistryKeyContent rich = RichContent();
  // The content goes through write, read, text, parse, delete and a second write. Each step takes
  // its input from an earlier result, so a loss at one of them shows in a later comparison.
  ASSERT_EQ(os::RegistryWriteKey(key.name().c_str(), "Rich", rich).error, 0u);

  os::RegistryKeyContent read;
  os::RegistryResult r = os::RegistryReadKey(key.name().c_str(), "Rich", &read);
  ASSERT_EQ(r.error, 0u);
  EXPECT_EQ(Shape(read), Shape(rich));

  os::RegistryKeyContent parsed;
  ASSERT_TRUE(os::RegistryKeyContentParse(os::RegistryKeyContentText(read), &parsed));
  // Compared without sorting: parsing must keep even the order in which the text lists values and
  // sub-keys.
  EXPECT_EQ(os::RegistryKeyContentText(parsed), os::RegistryKeyContentText(read));

  DeleteWhole(key.name(), "Rich", read);
  os::RegistryKeyContent gone;
  EXPECT_EQ(os::RegistryReadKey(key.name().c_str(), "Rich", &gone).error, os::ERROR_NO_FILE);

  ASSERT_EQ(os::RegistryWriteKey(key.name().c_str(), "Rich", parsed).error, 0u);
  os::RegistryKeyContent again;
  ASSERT_EQ(os::RegistryReadKey(key.name().c_str(), "Rich", &again).error, 0u);
  EXPECT_EQ(Shape(again), Shape(rich));
  // Only the values that are plain texts, and the key that has a plain name,
  // keep the hand-readable form of the registry file.
  std::string value;
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Rich").c_str(), "EstimatedSize", &value).error,
            0u);
  // The type is ignored and trailing NULs are dropped, so the four bytes 10 27 00 00 come back as
  // two.
  EXPECT_EQ(value, std::string("\x10\x27", 2));
  if (!OnWindows()) {
    // SOFTWARE, QuorvelTest, the test key and Rich take depths one to four, which puts DisplayName
    // and Child at five dots and x at six.
    EXPECT_NE(key.FileBytes().find(".....DisplayName=Quorvel Test Product\n"), std::string::npos);
    EXPECT_NE(key.FileBytes().find(".....Child\n......x=1\n"), std::string::npos);
  }
}

TEST(RegistryTest, ReadsAKeyAsTheRegistryHoldsIt) {
  TestKey key;
  os::RegistryKeyContent content;
  // The test key is named here as a sub-key of its parent, so the path is split between the two
  // arguments, unlike in the calls that pass its full path.
  ASSERT_EQ(os::RegistryReadKey("SOFTWARE\\QuorvelTest", key.segment().c_str(), &content).error,
            0u);
  using namespace std::string_literals;
  os::RegistryKeyContent leaf, child, parent, expected;
  leaf.values = {Value("DisplayName", 1, "Leaf program\0"s)};
  child.values = {Value("x", 1, "1\0"s)};
  parent.subKeys = {{"Child", child}};
  // The hive line holds only the text "value"; read as a whole key, it comes back as type 1 with
  // its closing NUL.
  expected.values = {Value("Name", 1, "value\0"s)};
  expected.subKeys = {{"Leaf", leaf}, {"Parent", parent}};
  EXPECT_EQ(Shape(content), Shape(expected));
}

TEST(RegistryTest, WritingAKeyKeepsWhatItDoesNotName) {
  TestKey key;
  using namespace std::string_literals;
  os::RegistryKeyContent leaf, change;
  leaf.values = {Value("Added", 1, "new\0"s)};
  // NAME differs from the stored Name only in case, so it must replace that value, type and data,
  // instead of adding a second one. In the same way leaf must add to the existing Leaf.
  change.values = {Value("NAME", 4, "\x07\0\0\0"s)};
  change.subKeys = {{"leaf", leaf}};
  // An empty sub-key name stands for the key at keyPath itself when reading and writing, whereas
  // RegistryDeleteKey refuses it.
  ASSERT_EQ(os::RegistryWriteKey(key.name().c_str(), "", change).error, 0u);

  os::RegistryKeyContent content;
  ASSERT_EQ(os::RegistryReadKey(key.name().c_str(), "", &content).error, 0u);
  // Two values here would mean that the write had treated NAME and Name as different.
  ASSERT_EQ(content.values.size(), 1u);
  EXPECT_EQ(content.values[0].type, 4u);
  EXPECT_EQ(content.values[0].data, std::string("\x07\0\0\0", 4));
  std::string value;
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "DisplayName", &value).error,
            0u);
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Leaf").c_str(), "Added", &value).error, 0u);
  EXPECT_EQ(value, "new");
  EXPECT_EQ(os::RegistryReadValue((key.name() + "\\Parent\\Child").c_str(), "x", &value).error, 0u);
}

TEST(RegistryTest, RefusesToReadOrWriteWhatIsNotThere) {
  TestKey key;
  std::string before = key.FileBytes();
  os::RegistryKeyContent content;
  // The sub-key is missing under a parent that exists and under one that does not. Both count as a
  // missing key, since the two parts together name the key to open.
  for (const std::string& parent : {key.name(), key.name() + "\\Absent"}) {
    os::RegistryResult r = os::RegistryReadKey(parent.c_str(), "Absent", &content);
    EXPECT_EQ(r.error, os::ERROR_NO_FILE) << parent;
    EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY) << parent;
  }
  // Names that would make the write land on another key or value.
  using namespace std::string_literals;
  os::RegistryKeyContent nulValue, slashKey, emptyKey;
  // Cut at its NUL this name would become "a", the next one would lead to b inside a, and the
  // empty one would mean the key itself.
  nulValue.values = {Value("a\0b"s, 1, "x\0"s)};
  slashKey.subKeys = {{"a\\b", os::RegistryKeyContent()}};
  emptyKey.subKeys = {{"", os::RegistryKeyContent()}};
  for (const os::RegistryKeyContent& bad : {nulValue, slashKey, emptyKey}) {
    EXPECT_EQ(os::RegistryWriteKey(key.name().c_str(), "New", bad).error, os::ERROR_BAD_ARGUMENT);
    // The bad names lie inside New, yet New must not exist afterwards: the content has to be
    // checked before the key is created.
    EXPECT_EQ(os::RegistryReadKey(key.name().c_str(), "New", &content).error, os::ERROR_NO_FILE);
  }
  EXPECT_EQ(key.FileBytes(), before);
}

TEST(RegistryTest, ParseRejectsEveryCutOrChangedText) {
  os::RegistryKeyContent content;
  content.values = {Value("v", 3, std::string("\0\n", 2))};
  content.subKeys = {{"k", RichContent().subKeys[0].second}};
  const std::string text = os::RegistryKeyContentText(content);
  os::RegistryKeyContent parsed;
  // The lengths run from 0 to one byte short of the full text, so losing just the last byte must
  // already be noticed.
  for (size_t length = 0; length < text.size(); ++length)
    EXPECT_FALSE(os::RegistryKeyContentParse(text.substr(0, length), &parsed)) << length;
  for (size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    // A byte becomes '0', or '1' where it was '0' already, so the text really differs at each
    // position tried.
    changed[at] = changed[at] == '0' ? '1' : '0';
    EXPECT_FALSE(os::RegistryKeyContentParse(changed, &parsed)) << at;
  }
  // Text after a complete content is refused too, even when it is a line of its own.
  EXPECT_FALSE(os::RegistryKeyContentParse(text + "end\n", &parsed));
  EXPECT_FALSE(os::RegistryKeyContentParse("", &parsed));

  // A text-mode copy with CR LF line ends is the same text.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(os::RegistryKeyContentParse(crlf, &parsed));
  EXPECT_EQ(os::RegistryKeyContentText(parsed), text);
}

TEST(RegistryTest, ADamagedRegistryFileIsNeverReplaced) {
  if (OnWindows()) GTEST_SKIP() << "the registry file is the Linux registry";
  TestKey key;
  const std::string damaged = "HKEY_LOCAL_MACHINE\n...SOFTWARE\n";
  // The constructor of key has already written a good hive and set the directory; this replaces it
  // with one whose second line jumps from no dots to three.
  ASSERT_TRUE(support::WriteFile(key.file(), damaged));
  os::RegistryKeyContent content;
  content.values = {Value("x", 1, std::string("1\0", 2))};
  os::RegistryResult r = os::RegistryWriteKey("SOFTWARE", "New", content);
  // The error number is left open. What counts is that the write fails at the key stage and that
  // the bytes stay as they were.
  EXPECT_NE(r.error, 0u);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY);
  EXPECT_EQ(key.FileBytes(), damaged);
}

TEST(RegistryTest, AMissingRegistryFileIsAMissingKey) {
  if (OnWindows()) GTEST_SKIP() << "Windows always has its registry";
  support::TempDir dir("registry");
  static std::string setting;
  // This directory gets no hive file, and TestKey is not used because it would write one.
  setting = "QUORVEL_SYSTEM_DIR=" + dir.path();
  putenv(setting.data());
  std::string value;
  os::RegistryResult r = os::RegistryReadValue("SOFTWARE", "x", &value);
  EXPECT_EQ(r.error, os::ERROR_NO_FILE);
  EXPECT_EQ(r.stage, os::REGISTRY_AT_KEY);
  EXPECT_EQ(os::RegistryDeleteKey("SOFTWARE", "x").stage, os::REGISTRY_AT_KEY);
  os::RegistryKeyContent content;
  EXPECT_EQ(os::RegistryReadKey("SOFTWARE", "x", &content).error, os::ERROR_NO_FILE);
  // Failed reads and deletes must not leave a registry file behind; only the write below may
  // create it.
  EXPECT_FALSE(support::FileExists(dir.Path("registry.hive")));

  // A write makes the registry.
  content.values = {{"DisplayName", 1, std::string("made\0", 5)}};
  // Neither SOFTWARE nor Product exists yet, so this one call has to create the file and both
  // keys.
  ASSERT_EQ(os::RegistryWriteKey("SOFTWARE\\Product", "", content).error, 0u);
  EXPECT_EQ(os::RegistryReadValue("SOFTWARE\\Product", "DisplayName", &value).error, 0u);
  EXPECT_EQ(value, "made");
}

}  // namespace
