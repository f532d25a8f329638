/*
 * Builds an installation in a known state, runs the removal of FIX_7 on it and takes the resulting
 * state in a form that two fixtures can share. The constructor lays files, archives, manifest and
 * uninstall key, with fixed times and modes, so that differences come from the run and not from
 * the laying out. The failing variant needs its extra component in the files, the archives and the
 * manifest alike. State then replaces the root and key name, which differ between fixtures, by
 * fixed words.
 */
#include "support/removal_fixture.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/file_io.h"

#ifdef _WIN32
#include "platform/win32/windows_gate.h"
#endif

namespace support {

namespace {

// The Linux LayUninstallKey spells this same path out level by level in its hive text, so the two
// must change together.
constexpr char kUninstallParent[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The values State asks for; both forms of LayUninstallKey write exactly these.
const std::set<std::string> kKeyValues = {"DisplayName", "UninstallString"};

// Windows attributes as SetEntryMode takes them.
constexpr uint32_t READ_ONLY = 0x1, HIDDEN = 0x2;

struct FixtureFile {
  const char* name;
  const char* bytes;
  uint32_t linuxMode;
  uint32_t windowsAttributes;
};

// The order matters: LayFiles derives each file's time from its place here. No component lists
// etc/keep.conf, so a change to it shows up as damage.
const std::vector<FixtureFile> kFiles = {
    {"bin/agent.exe", "agent v3\n", 0755, 0},
    {"bin/agent.dat", "agent data v2\n", 0644, HIDDEN},
    {"bin/tool.dll", "tool v2\n", 0755, READ_ONLY},
    {"share/tools/extra.txt", "extra v2\n", 0600, HIDDEN},
    {"plugin/plugin.dll", "plugin v1\n", 0644, 0},
    {"etc/keep.conf", "keep\n", 0600, READ_ONLY | HIDDEN},
};

// Must end inside the Uses list of FIX_7, because LayManifest may append another three-dot line to
// that list.
const char kPatches[] =
    "Patches\n"
    ".BASE_1\n..Uses\n...agent=1\n...tools=1\n"
    ".FIX_7\n..Uses\n...agent=2\n...tools=2\n...plugin=1\n";

// Must end with plugin, because LayManifest appends the Uninstall section, which then belongs to
// the last component.
const char kComponents[] =
    "Components\n"
    ".agent\n..CurrentRevision=2\n..Revisions\n"
    "...1\n....Files\n.....1=bin\\agent.exe\n.....2=res\\agent\\strings.txt\n"
    "...2\n....Files\n.....1=bin\\agent.exe\n.....2=bin\\agent.dat\n"
    ".tools\n..CurrentRevision=2\n..Revisions\n"
    "...1\n....Files\n.....1=bin\\tool.dll\n"
    "...2\n....Files\n.....1=bin\\tool.dll\n.....2=share\\tools\\extra.txt\n"
    ".plugin\n..CurrentRevision=1\n..Revisions\n"
    "...1\n....Files\n.....1=plugin\\plugin.dll\n";

const char kBrokenComponent[] =
    ".broken\n..CurrentRevision=2\n..Revisions\n...1\n"
    "...2\n....Files\n.....1=lib\\broken.dll\n";

}  // namespace

RemovalFixture::RemovalFixture(bool failsHalfWay, Writers writers)
    : key_(kUninstallParent, "QuorvelFault-", installation_.systemDir()), writers_(writers) {
  LayFiles(failsHalfWay);
  LayArchives(failsHalfWay);
  LayManifest(failsHalfWay);
  LayUninstallKey();
}

void RemovalFixture::LayFiles(bool failsHalfWay) {
  std::vector<FixtureFile> files = kFiles;
  if (failsHalfWay) files.push_back({"lib/broken.dll", "broken v2\n", 0644, 0});
  int second = 0;
  for (const FixtureFile& file : files) {
    std::string path = JoinPath(installation_.installDir(), file.name);
    ASSERT_TRUE(WriteFile(path, file.bytes)) << path;
    // Times step by a minute: 60 for bin/agent.exe, 120 for bin/agent.dat, up to 420 for
    // lib/broken.dll in the failing variant. Distinct times let a mixed-up file show.
    ASSERT_TRUE(SetEntryTime(path, second += 60)) << path;
    // The mode comes last, so that no read-only attribute is in place while the file is written.
    ASSERT_TRUE(SetEntryMode(path, OnWindows() ? file.windowsAttributes : file.linuxMode)) << path;
  }
}

void RemovalFixture::LayArchives(bool failsHalfWay) {
  installation_.AddArchive(
      "agent", 1, {{"bin/agent.exe", "agent v1\n"}, {"res/agent/strings.txt", "strings\n"}});
  installation_.AddArchive("tools", 1, {{"bin/tool.dll", "tool v1\n"}}, false);
  installation_.AddArchive("plugin", 0, {}, false);
  if (failsHalfWay) installation_.AddDamagedArchive("broken", 1);
  int second = 0;
  for (const char* archive : {"agent-1.bak", "tools-1.bak", "plugin-0.bak", "broken-1.bak"}) {
    std::string path = JoinPath(installation_.backupDir(), archive);
    // broken-1.bak exists only in the failing variant. The step is taken only for archives that
    // exist: 7, 14, 21 and, with the broken one, 28.
    if (FileExists(path)) {
      ASSERT_TRUE(SetEntryTime(path, second += 7)) << path;
    }
  }
}

void RemovalFixture::LayManifest(bool failsHalfWay) {
  // The probe records its runs in script.log at the root, outside product/, so the record is no
  // part of State; ScriptRecord reads it.
  std::string script =
      BinPath("probe") + " " + JoinPath(installation_.root(), "script.log") + " uninstall plugin";
  std::string patches = kPatches;
  // The broken line must come before AddRemoveKey: three dots continue the Uses list of FIX_7,
  // while the two dots after it close that list and give the patch its key.
  patches +=
      std::string(failsHalfWay ? "...broken=2\n" : "") + "..AddRemoveKey=" + key_.name() + "\n";
  std::string components = kComponents;
  // Has to precede the broken component, or the script would be attached to that one instead of
  // plugin.
  components += "..Uninstall\n...1=" + script + "\n";
  if (failsHalfWay) components += kBrokenComponent;
  installation_.WriteManifest(".Base=BASE_1\n", patches + components);
  ASSERT_TRUE(SetEntryTime(installation_.manifestPath(), 0));
}

#ifdef _WIN32
namespace {

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Straight through advapi32: reg.exe would start a console of its own per
// call, which under Wine costs far more than the run being tested.
bool SetValue(HKEY key, const char* name, const std::string& value) {
  // The size of a REG_SZ value includes its terminating null: "quorvel -r FIX_7" has 16 characters
  // and is stored as 17 bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

void RemovalFixture::LayUninstallKey() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  bool set = SetValue(key, "DisplayName", "Sample Agent FIX_7") &&
             SetValue(key, "UninstallString", "quorvel -r FIX_7");
  // Closed before the assertion, which would otherwise return with the handle open.
  RegCloseKey(key);
  ASSERT_TRUE(set);
  // The restart-time operations are the prefix's own: what an earlier fixture
  // scheduled must not count against this one.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key) ==
      ERROR_SUCCESS) {
    // The result is ignored, since the value is absent when nothing is scheduled.
    RegDeleteValueA(key, "PendingFileRenameOperations");
    RegCloseKey(key);
  }
}

// The result is ignored, because a removal may already have deleted the key.
RemovalFixture::~RemovalFixture() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.Path().c_str()); }
#else
void RemovalFixture::LayUninstallKey() {
  // One dot more per level puts the key at six dots and its values at seven.
  std::string hive =
      "HKEY_LOCAL_MACHINE\n.SOFTWARE\n..Microsoft\n...Windows\n....CurrentVersion\n"
      ".....Uninstall\n......" +
      key_.name() +
      "\n.......DisplayName=Sample Agent FIX_7\n.......UninstallString=quorvel -r FIX_7\n";
  ASSERT_TRUE(WriteFile(key_.file(), hive));
}

RemovalFixture::~RemovalFixture() = default;
#endif

namespace {

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, as an empty string matches at every position and the loop would
// not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

InstallationState RemovalFixture::State() const {
  InstallationState state =
      InstallationState::Of(JoinPath(installation_.root(), "product"), key_.Path(), kKeyValues,
                            installation_.systemDir());
  // File contents such as the manifest hold both the root, in its directory lines, and the key
  // name, in AddRemoveKey. Unreplaced, they would make two equal fixtures differ.
  for (auto& [name, entry] : state.entries)
    entry.bytes = ReplaceAll(Relative(entry.bytes), key_.name(), "<key>");
  // The lock file beside the manifest stays for good once a run made it; only
  // a line in it, naming an unfinished run's journal, tells anything.
  auto lock = state.entries.find("inst/.manifest.hive.lock");
  if (lock != state.entries.end() && lock->second.bytes.empty()) state.entries.erase(lock);
  state.pending = Relative(state.pending);
  return state;
}

std::string RemovalFixture::Relative(const std::string& path) const {
  // Replaces every occurrence and not just a leading one, so State can pass whole file contents
  // through it.
  return ReplaceAll(path, installation_.root(), "<root>");
}

RunResult RemovalFixture::RunRemoval(std::vector<std::string> args, const EnvAdditions& env) const {
  if (writers_ == ALL_WRITERS) return installation_.Run(args, env, 60);
  EnvAdditions inOrder = env;
  // Added to a copy after the caller's variables, so a fault setting in env still reaches the run.
  inOrder.emplace_back("QUORVEL_ONE_WRITER", "1");
  return installation_.Run(args, inOrder, 60);
}

RunResult RemovalFixture::Remove(const EnvAdditions& env) const {
  return RunRemoval({"-r", "FIX_7"}, env);
}

RunResult RemovalFixture::RemoveAtRisk(const EnvAdditions& env) const {
  return RunRemoval({"-u", "-r", "FIX_7"}, env);
}

RunResult RemovalFixture::List(const EnvAdditions& env) const {
  // Goes past RunRemoval, so a listing never gets QUORVEL_ONE_WRITER from the fixture.
  return installation_.Run({}, env, 60);
}

std::string RemovalFixture::ScriptRecord() const {
  return ReadText(JoinPath(installation_.root(), "script.log"));
}

}  // namespace support
