#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace support {

// Files by path relative to a directory ('/' separated) and their bytes.
using FileList = std::vector<std::pair<std::string, std::string>>;

// An installed product laid out in a temporary directory for runs of the
// real executable:
//   <root>/product/inst     the install directory, with .manifest.hive
//   <root>/product/backup   the backup archives
//   <root>/tmp              TMP for the run (its temporary directory)
//   <root>/sys              the system directory of the Linux build
//   <root>/patch.log        the install log (-g)
// Everything below product/ is what a rollback must leave as it was.
class Installation {
 public:
  // Lays the directories out in a fresh directory in base (empty: the
  // system's temporary directory).
  explicit Installation(const std::string& prefix = "inst", const std::string& base = "");

  std::string root() const { return dir_.path(); }
  std::string installDir() const { return dir_.Path("product/inst"); }
  std::string backupDir() const { return dir_.Path("product/backup"); }
  std::string manifestPath() const { return dir_.Path("product/inst/.manifest.hive"); }
  std::string tmpDir() const { return dir_.Path("tmp"); }
  std::string systemDir() const { return dir_.Path("sys"); }
  std::string logPath() const { return dir_.Path("patch.log"); }

  // Writes files into the install directory.
  void AddFiles(const FileList& files);

  // Builds the backup archive <component>-<revision>.bak of these members,
  // bzip2 streams or stored.
  void AddArchive(const std::string& component, int revision, const FileList& members,
                  bool compressed = true);

  // Writes bytes that are no archive under an archive's name: it exists, so
  // the check passes, and its extraction fails.
  void AddDamagedArchive(const std::string& component, int revision);

  // Writes the manifest: a Product section naming the directories, with the
  // extra value lines given (e.g. ".Base=BASE_1\n"), then body (hive text).
  void WriteManifest(const std::string& productLines, const std::string& body);

  // Runs quorvel with args in the install directory, with TMP, the system
  // directory and "-g <log>" set; the environment additions come on top.
  RunResult Run(std::vector<std::string> args, const EnvAdditions& env = {},
                double timeoutSeconds = 120) const;

  // Runs it the same way, put after the command wrapper (for example
  // {"taskset", "-c", "0"}).
  RunResult RunUnder(const std::vector<std::string>& wrapper, std::vector<std::string> args) const;

  // Starts quorvel the same way without waiting.
  bool Start(Child* child, std::vector<std::string> args, const EnvAdditions& env = {}) const;

  // Everything below product/.
  TreeSnapshot Snapshot() const;

  // The install log (CR removed).
  std::string Log() const;

  // The names left in the TMP directory (empty when the run cleaned up).
  std::vector<std::string> TmpEntries() const;

 private:
  std::vector<std::string> Command(std::vector<std::string> args) const;
  EnvAdditions Environment(const EnvAdditions& extra) const;

  TempDir dir_;
};

// The sample product: base BASE_1 (agent rev 1, tools rev 1) and the patches
// FIX_7 (agent rev 2) and FIX_8 (tools rev 2), installed and backed up.
//   bin/agent.exe  "agent v2"   bin/tool.dll "tool v2"
//   etc/agent.conf "conf v1"    bin/extra.txt "extra v2"
// productLines and extraPatches/extraComponents are added to the manifest.
void LaySample(Installation* installation, const std::string& productLines = "",
               const std::string& extraPatches = "", const std::string& extraComponents = "");

}  // namespace support
