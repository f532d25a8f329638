#pragma once

#include <set>
#include <string>

#include "support/installation.h"
#include "support/installation_state.h"
#include "support/registry_fixture.h"
#include "support/run_program.h"

namespace support {

// A representative removal, "-r FIX_7", on an installation that has what a
// real one has: three components, bzip2 and stored archives, files deleted
// and restored, new directories made by a restore, an uninstall script that
// is a real program, files of modes 0755 and 0600 (Linux) or read-only and
// hidden (Windows), a file the run never touches, and an uninstall key.
//   agent   rev 2 -> 1  bzip2: bin/agent.exe back to v1, bin/agent.dat goes,
//                       res/agent/strings.txt is new (and so are its folders)
//   tools   rev 2 -> 1  stored: bin/tool.dll back to v1, share/tools/extra.txt goes
//   plugin  rev 1 -> 0  its Uninstall script runs, plugin/plugin.dll goes
// The failing variant adds a fourth component to FIX_7 whose backup is
// damaged, so that the run fails after the other three and is undone.
//
// Its removal writes restored files in one fixed order by default
// (QUORVEL_ONE_WRITER), so that a call number names the same call in every
// run; with ALL_WRITERS they are written behind, several at once, as a real
// run writes them.
class RemovalFixture {
 public:
  enum Writers { ONE_WRITER, ALL_WRITERS };
  explicit RemovalFixture(bool failsHalfWay = false, Writers writers = ONE_WRITER);
  // Deletes the uninstall key when the run left it (Windows).
  ~RemovalFixture();
  RemovalFixture(const RemovalFixture&) = delete;
  RemovalFixture& operator=(const RemovalFixture&) = delete;

  const Installation& installation() const { return installation_; }

  // The installation below product/, the uninstall key and the restart-time
  // operations. The fixture's root and key name are spelled "<root>" and
  // "<key>" in the bytes, so that the states of two fixtures compare; an
  // empty lock file beside the manifest is left out.
  InstallationState State() const;

  // path with the fixture's root spelled "<root>".
  std::string Relative(const std::string& path) const;

  // Runs the removal, with the environment additions on top.
  RunResult Remove(const EnvAdditions& env = {}) const;

  // Runs the removal at the administrator's word that other accounts may
  // change the installation (-u).
  RunResult RemoveAtRisk(const EnvAdditions& env = {}) const;

  // Runs a plain listing in the install directory.
  RunResult List(const EnvAdditions& env = {}) const;

  // What the uninstall script recorded of its runs.
  std::string ScriptRecord() const;

 private:
  RunResult RunRemoval(std::vector<std::string> args, const EnvAdditions& env) const;
  void LayFiles(bool failsHalfWay);
  void LayArchives(bool failsHalfWay);
  void LayManifest(bool failsHalfWay);
  void LayUninstallKey();

  Installation installation_{"fault"};
  RegistryTestKey key_;
  Writers writers_;
};

}  // namespace support
