// The history of removal runs: every removal that ends, however it ends (a
// preview excepted), adds one line to history.jsonl in the state directory,
// and a listing's result names what earlier committed runs removed. When
// QUORVEL_RESULT_DIR is set, each line is copied there as
// history_<outcome>.json for the schema check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"

namespace {

using os::JsonValue;
using support::Describe;
using support::Installation;
using support::RunResult;

// The history file the tool of this installation writes to.
std::string HistoryFile(const Installation& inst) {
  std::string dir = support::OnWindows() ? os::StateDirectory() : inst.systemDir();
  return support::JoinPath(dir, "history.jsonl");
}

std::string Absolute(const std::string& path) {
  std::string absolute;
  EXPECT_EQ(os::AbsolutePath(path.c_str(), &absolute), 0u) << path;
  return absolute;
}

// The history's lines about this installation's manifest, as text, oldest first.
std::vector<std::string> LinesOf(const Installation& inst) {
  std::string text = support::ReadText(HistoryFile(inst));
  std::string manifest = Absolute(inst.manifestPath());
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    JsonValue value;
    EXPECT_TRUE(os::JsonParse(line, &value)) << line;
    const JsonValue* named = value.Member("manifest");
    if (named && named->text == manifest) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Texts(const JsonValue* array) {
  std::vector<std::string> texts;
  if (array) {
    for (const JsonValue& item : array->items) texts.push_back(item.text);
  }
  return texts;
}

void Collect(const std::string& name, const std::string& document) {
  const char* dir = std::getenv("QUORVEL_RESULT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::string target = support::JoinPath(support::HostPath(dir), name + ".json");
  EXPECT_TRUE(support::WriteFile(target, document)) << target;
}

void DamageAgent(Installation* inst) { inst->AddDamagedArchive("agent", 1); }

void HoldLock(Installation* inst) {
  ASSERT_EQ(os::LockFileExclusive((inst->manifestPath() + ".lock").c_str()), 0u);
}

struct Case {
  const char* outcome;
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> removed;
  void (*prepare)(Installation*);
  bool logged;  // the run wrote its install log
};

TEST(RunHistory, EachRemovalRunAddsOneLine) {
  const Case cases[] = {
      {"committed", {"-r", "FIX_7"}, 0, {"FIX_7"}, nullptr, true},
      {"rolled_back", {"-r", "FIX_7"}, 5, {}, DamageAgent, true},
      // The test hook faults the first extraction: undone, ended by the signal.
      {"interrupted", {"-r", "FIX_7", "-!1"}, 3, {}, nullptr, true},
      {"busy", {"-R", "FIX"}, 8, {}, HoldLock, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Installation inst("history");
    support::LaySample(&inst);
    if (c.prepare) c.prepare(&inst);
    std::string result = support::JoinPath(inst.root(), "result.json");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-j", result});
    RunResult run = inst.Run(args);
    EXPECT_EQ(run.ExitByte(), c.exitCode) << Describe(run);
    std::vector<std::string> lines = LinesOf(inst);
    ASSERT_EQ(lines.size(), 1u) << support::ReadText(HistoryFile(inst));
    JsonValue line;
    ASSERT_TRUE(os::JsonParse(lines[0], &line));
    EXPECT_EQ(line.Member("outcome")->text, c.outcome);
    EXPECT_EQ(line.Member("exit_code")->number, c.exitCode);
    args.insert(args.begin(), {"-g", inst.logPath()});  // as the fixture runs it
    EXPECT_EQ(Texts(line.Member("arguments")), args);
    EXPECT_EQ(Texts(line.Member("bundles_removed")), c.removed);
    EXPECT_FALSE(line.Member("restart_required")->boolean);
    EXPECT_EQ(line.Member("result")->text, Absolute(result));
    EXPECT_EQ(line.Member("log")->text, c.logged ? Absolute(inst.logPath()) : "");
    EXPECT_FALSE(line.Member("account")->text.empty());
    Collect(std::string("history_") + c.outcome, lines[0]);
  }
}

// A preview changes nothing, the history included; the file is the
// administrators' alone.
TEST(RunHistory, APreviewAddsNoLineAndTheFileIsPrivate) {
  Installation inst("history-preview");
  support::LaySample(&inst);
  RunResult preview = inst.Run({"-n", "-r", "FIX_7"});
  EXPECT_EQ(preview.exitCode, 0) << Describe(preview);
  EXPECT_TRUE(LinesOf(inst).empty());
  RunResult run = inst.Run({"-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(LinesOf(inst).size(), 1u);
  if (!support::OnWindows()) {
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(HistoryFile(inst)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// What the listing's result says of each patch: installed ones in the
// listing's order, removed ones once each, oldest first, and a patch
// installed again no longer counts as removed.
TEST(RunHistory, TheListingNamesWhatEarlierRunsRemoved) {
  Installation inst("history-listing");
  support::LaySample(&inst);
  std::string result = support::JoinPath(inst.root(), "list.json");
  auto listing = [&]() {
    RunResult run = inst.Run({"-l", "", "-j", result});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    JsonValue document;
    EXPECT_TRUE(os::JsonParse(support::ReadText(result), &document)) << support::ReadText(result);
    return std::make_pair(Texts(document.Member("patches")),
                          Texts(document.Member("removed_earlier")));
  };
  EXPECT_EQ(listing().first, (std::vector<std::string>{"FIX_8", "FIX_7"}));
  EXPECT_TRUE(listing().second.empty());
  ASSERT_EQ(inst.Run({"-r", "FIX_8"}).exitCode, 0);
  ASSERT_EQ(inst.Run({"-r", "FIX_8"}).exitCode, 5);  // not installed: no removal
  ASSERT_EQ(inst.Run({"-r", "FIX_7"}).exitCode, 0);
  auto [patches, removed] = listing();
  EXPECT_TRUE(patches.empty());
  EXPECT_EQ(removed, (std::vector<std::string>{"FIX_8", "FIX_7"}));
  support::LaySample(&inst);
  EXPECT_TRUE(listing().second.empty());
}

}  // namespace
