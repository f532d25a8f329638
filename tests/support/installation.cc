/*
 * Lays out an installed product in a temporary directory and runs the real executable on it. The
 * constructor makes the directories, the Add functions and WriteManifest fill them, and Run,
 * RunUnder and Start share Command and Environment, so that they differ only in wrapper, waiting
 * and extra variables. Afterwards Snapshot, Log and TmpEntries read back what a run left.
 * LaySample does the whole filling for a small product of two components.
 */
#include "support/installation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/archive_builder.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace support {

Installation::Installation(const std::string& prefix, const std::string& base)
    : dir_(prefix, base) {
  // Making InstallOXR also makes its parent, the install directory, which is why that has no entry
  // of its own.
  for (const std::string& dir :
       {installDir() + "/InstallOXR", backupDir(), tmpDir(), systemDir()}) {
    std::error_code ec;
    fs::create_directories(fs::path(dir).make_preferred(), ec);
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor cannot
    // use it.
    EXPECT_FALSE(ec) << dir;
  }
}

void Installation::AddFiles(const FileList& files) {
  for (const auto& [name, bytes] : files) {
    // A failed ASSERT leaves this function only: the later files are not written, but the caller
    // goes on.
    ASSERT_TRUE(WriteFile(JoinPath(installDir(), name), bytes)) << name;
  }
}

void Installation::AddArchive(const std::string& component, int revision, const FileList& members,
                              bool compressed) {
  std::vector<ArchiveSource> sources;
  for (const auto& [name, bytes] : members) {
    sources.push_back({name, bytes, compressed ? 0u : static_cast<uint32_t>(MEMBER_STORED), 0});
  }
  // Component "agent" at revision 1 gives agent-1.bak; AddDamagedArchive must build the same name
  // to stand in for an archive.
  std::string path = JoinPath(backupDir(), component + "-" + std::to_string(revision) + ".bak");
  int err = 0;
  ASSERT_EQ(ArchiveBuild(path.c_str(), sources, "", &err), 1) << path << " error " << err;
}

void Installation::AddDamagedArchive(const std::string& component, int revision) {
  std::string path = JoinPath(backupDir(), component + "-" + std::to_string(revision) + ".bak");
  ASSERT_TRUE(WriteFile(path, "this is not a backup archive\n"));
}

void Installation::WriteManifest(const std::string& productLines, const std::string& body) {
  // productLines must be whole lines of one dot, each ended by a newline. Without the last
  // newline, the first line of body, such as "Patches", would run into the value before it.
  std::string text = "Product\n.InstallDir=" + installDir() + "\n.BackupDir=" + backupDir() +
                     "\n.LongName=Sample Agent\n" + productLines + body;
  ASSERT_TRUE(WriteFile(manifestPath(), text));
}

std::vector<std::string> Installation::Command(std::vector<std::string> args) const {
  // The log option goes before the caller's arguments: {"-r", "FIX_7"} becomes quorvel-test -g
  // <root>/patch.log -r FIX_7.
  args.insert(args.begin(), {BinPath("quorvel-test"), "-g", logPath()});
  return args;
}

EnvAdditions Installation::Environment(const EnvAdditions& extra) const {
  EnvAdditions env = extra;
  // A default is added only when extra does not name that variable, so the caller's value wins and
  // no name is doubled by a default. With extra {"TMP", "/x"}, TMP stays "/x" and only
  // QUORVEL_SYSTEM_DIR is appended.
  for (auto [name, value] : EnvAdditions{{"TMP", tmpDir()}, {"QUORVEL_SYSTEM_DIR", systemDir()}}) {
    bool given = false;
    for (const auto& added : extra) given = given || added.first == name;
    if (!given) env.emplace_back(name, value);
  }
  return env;
}

RunResult Installation::Run(std::vector<std::string> args, const EnvAdditions& env,
                            double timeoutSeconds) const {
  return RunProgram(Command(std::move(args)), installDir(), Environment(env), timeoutSeconds);
}

RunResult Installation::RunUnder(const std::vector<std::string>& wrapper,
                                 std::vector<std::string> args) const {
  std::vector<std::string> command = Command(std::move(args));
  command.insert(command.begin(), wrapper.begin(), wrapper.end());
  return RunProgram(command, installDir(), Environment({}));
}

bool Installation::Start(Child* child, std::vector<std::string> args,
                         const EnvAdditions& env) const {
  return child->Start(Command(std::move(args)), installDir(), Environment(env));
}

TreeSnapshot Installation::Snapshot() const { return TreeSnapshot::Of(dir_.Path("product")); }

std::string Installation::Log() const { return ReadText(logPath()); }

std::vector<std::string> Installation::TmpEntries() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code given, a directory that cannot be opened yields no entries instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(tmpDir(), ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

namespace {

const char kSamplePatches[] =
    "Patches\n"
    ".BASE_1\n..Uses\n...agent=1\n...tools=1\n"
    ".FIX_7\n..Uses\n...agent=2\n"
    ".FIX_8\n..Uses\n...tools=2\n";

const char kSampleComponents[] =
    "Components\n"
    ".agent\n..CurrentRevision=2\n..Revisions\n"
    "...1\n....RefCount=1\n....Files\n.....1=bin\\agent.exe\n.....2=etc\\agent.conf\n"
    "...2\n....RefCount=1\n....Files\n.....1=bin\\agent.exe\n"
    ".tools\n..CurrentRevision=2\n..Revisions\n"
    "...1\n....Files\n.....1=bin\\tool.dll\n"
    "...2\n....Files\n.....1=bin\\tool.dll\n.....2=bin\\extra.txt\n";

}  // namespace

// The extra texts depend on where they are joined: extraPatches continues the Patches section
// after FIX_8, and extraComponents continues Components after revision 2 of tools. A line of one
// dot therefore starts a new patch or component.
void LaySample(Installation* installation, const std::string& productLines,
               const std::string& extraPatches, const std::string& extraComponents) {
  installation->AddFiles({{"bin/agent.exe", "agent v2"},
                          {"etc/agent.conf", "conf v1"},
                          {"bin/tool.dll", "tool v2"},
                          {"bin/extra.txt", "extra v2"}});
  installation->AddArchive("agent", 0, {});
  installation->AddArchive("agent", 1, {{"bin/agent.exe", "agent v1"}});
  installation->AddArchive("tools", 0, {}, false);
  installation->AddArchive("tools", 1, {{"bin/tool.dll", "tool v1"}}, false);
  installation->WriteManifest(".Base=BASE_1\n" + productLines,
                              kSamplePatches + extraPatches + kSampleComponents + extraComponents);
}

}  // namespace support
