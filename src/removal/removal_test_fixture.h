#pragma once

// Helpers that the removal engine's tests share: a manifest tree read from
// hive text, the messages of a call (console and log), the process-wide
// settings put back after each test, and command lines that start the probe
// program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_builder.h"
#include "hive/hive.h"
#include "hive/hive_text.h"
#include "log/log.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "removal/removal_settings.h"
#include "support/file_io.h"
#include "support/registry_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace removal_test {

inline bool OnWindows() { return os::PathSeparator() == '\\'; }

// A manifest tree, freed with the object.
class Manifest {
 public:
  Manifest() { HiveCreate(&root_); }
  ~Manifest() { HiveFree(&root_); }
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  // Reads hive text (written to a file in dir first) into the tree.
  void Load(const support::TempDir& dir, const std::string& text) {
    std::string path = dir.Path("manifest-input.hive");
    ASSERT_TRUE(support::WriteFile(path, text));
    ASSERT_EQ(HiveRead(&root_, path.c_str()), 0);
    std::filesystem::remove(path);
  }

  // The whole tree in the hive text form, for comparing states.
  std::string Text(const support::TempDir& dir) {
    std::string path = dir.Path("manifest-output.hive");
    EXPECT_EQ(HiveWrite(&root_, path.c_str()), 0);
    std::string text = support::ReadText(path);
    std::filesystem::remove(path);
    return text;
  }

  // Sets a value below the sections named by path (made when missing), for
  // values too long for one line of hive text.
  void SetValue(const std::vector<std::string>& path, const std::string& name,
                const std::string& value) {
    Hive* section = &root_;
    for (const std::string& segment : path)
      section = HiveAddSection(&root_, section, segment.c_str());
    ASSERT_NE(section, nullptr);
    HiveSetString(&root_, section, value.c_str(), name.c_str());
  }

  Hive* root() { return &root_; }

 private:
  Hive root_;
};

// Captures what a call shows on the console and writes to the log.
class Messages {
 public:
  explicit Messages(const support::TempDir& dir) : path_(dir.Path("messages.log")) {
    os::StreamOpen(path_.c_str(), "w+", &stream_);
    LogSetStream(stream_);
    testing::internal::CaptureStdout();
  }
  ~Messages() { Finish(); }

  // Stops capturing; console() and log() hold the texts afterwards.
  void Finish() {
    if (stream_ == nullptr) return;
    console_ = testing::internal::GetCapturedStdout();
    LogSetStream(nullptr);
    os::StreamClose(stream_);
    stream_ = nullptr;
    log_ = support::ReadText(path_);
    console_.erase(std::remove(console_.begin(), console_.end(), '\r'), console_.end());
  }

  const std::string& console() {
    Finish();
    return console_;
  }
  const std::string& log() {
    Finish();
    return log_;
  }

  // How many times text occurs in the log.
  int LogCount(const std::string& text) {
    int count = 0;
    for (size_t at = log().find(text); at != std::string::npos; at = log_.find(text, at + 1))
      ++count;
    return count;
  }

 private:
  std::string path_;
  os::Stream* stream_ = nullptr;
  std::string console_;
  std::string log_;
};

// A command line that starts the probe of the build, appending to record.
inline std::string ProbeCommand(const std::string& record, const std::string& args = "") {
  std::string line = "\"" + support::BinPath("probe") + "\" \"" + record + "\"";
  return args.empty() ? line : line + " " + args;
}

inline bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// An installation in a temporary directory: inst/ (InstallDir), bak/
// (BackupDir) and a private system directory.
class InstallTree {
 public:
  using Files = std::map<std::string, std::string>;

  InstallTree() {
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(backup);
    std::filesystem::create_directories(system);
    // Deletions deferred to a restart must not reach the machine's own list.
    static std::string setting;
    setting = "QUORVEL_SYSTEM_DIR=" + system;
    putenv(setting.data());
  }

  // Writes the files below inst/.
  void Install(const Files& files) {
    for (const auto& [path, bytes] : files)
      ASSERT_TRUE(support::WriteFile(InstallPath(path), bytes));
  }

  // Builds the backup archive <component>-<revision>.bak holding files.
  void Archive(const std::string& component, int revision, const Files& files) {
    std::vector<ArchiveSource> members;
    for (const auto& [path, bytes] : files) members.push_back({path, bytes, 0, 0});
    int err = 0;
    ASSERT_EQ(ArchiveBuild(ArchivePath(component, revision).c_str(), members, "", &err), 1) << err;
  }

  std::string InstallPath(const std::string& relative) const {
    return support::JoinPath(install, relative);
  }
  std::string ArchivePath(const std::string& component, int revision) const {
    return support::JoinPath(backup, component + "-" + std::to_string(revision) + ".bak");
  }
  bool HasArchive(const std::string& component, int revision) const {
    return support::FileExists(ArchivePath(component, revision));
  }

  support::TreeSnapshot InstallSnapshot() const { return support::TreeSnapshot::Of(install); }
  support::TreeSnapshot Everything() const { return support::TreeSnapshot::Of(dir.path()); }

  support::TempDir dir{"install"};
  std::string install = dir.Path("inst");
  std::string backup = dir.Path("bak");
  std::string system = dir.Path("sys");
  std::string work = dir.Path("work");  // journal and scratch files
  // What the removal functions are given.
  RemovalSettings settings = {install.c_str(), backup.c_str(), nullptr, false};
};

// A uniquely named key under the registry's list of installed programs:
// in Wine's real registry on Windows, in registry.hive of the tree's system
// directory on Linux (beside a key of another product, which must stay).
class UninstallKey {
 public:
  static constexpr const char* PARENT = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

  explicit UninstallKey(const InstallTree& tree) : key_(PARENT, "QuorvelTest-", tree.system) {
    if (OnWindows()) {
      support::RegistryTestKey::Reg("add \"HKLM\\" + Path() + "\" /v DisplayName /d Test /f");
      return;
    }
    EXPECT_TRUE(support::WriteFile(key_.file(),
                                   "HKEY_LOCAL_MACHINE\n.SOFTWARE\n..Microsoft\n...Windows\n"
                                   "....CurrentVersion\n.....Uninstall\n......OtherProduct\n"
                                   ".......DisplayName=Other\n......" +
                                       name() + "\n.......DisplayName=Test\n"));
  }

  const std::string& name() const { return key_.name(); }
  std::string Path() const { return key_.Path(); }

  bool Exists() const {
    std::string value;
    return os::RegistryReadValue(Path().c_str(), "DisplayName", &value).error == 0;
  }

  // The registry file's bytes on Linux; empty on Windows.
  std::string FileBytes() const { return key_.FileBytes(); }

 private:
  support::RegistryTestKey key_;
};

}  // namespace removal_test
