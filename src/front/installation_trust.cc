#include "front/installation_trust.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "front/run_exit.h"
#include "front/run_settings.h"
#include "log/log.h"
#include "log/run_report.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/trust.h"
#include "removal/component_scripts.h"
#include "removal/manifest_schema.h"

namespace {

// One path the removal would act on, and what is wrong with it (empty: nothing).
struct Judged {
  std::string path;
  std::string problem;
};

// What the check found, for the scripts and the log later in the run.
struct Findings {
  bool installDirTrusted = true;
  bool scriptsDropped = false;  // the scripts run as the account that could change them
  std::vector<std::string> accepted;
};
Findings findings;

// What is wrong with path under the rule; empty when nothing is, or when
// nothing is there to act on.
std::string ProblemOf(const std::string& path, os::TrustUse use) {
  std::string problem;
  uint32_t error = os::CheckDirectoryTrust(path.c_str(), use, &problem);
  if (error == os::ERROR_NONE || error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return "";
  if (!problem.empty()) return problem;
  return "`" + path + "' can't be looked at (win32 error " + std::to_string(error) + ")";
}

// The manifest, InstallDir and the programs of the scripts, each judged once.
std::vector<Judged> JudgeAll(Hive* tree, const char* installDir) {
  std::vector<std::pair<std::string, os::TrustUse>> paths{
      {Settings.ManifestPath, os::TrustUse::Installation}};
  if (installDir != nullptr && *installDir) {
    paths.push_back({installDir, os::TrustUse::Installation});
    for (const std::string& program : ScriptPrograms(tree, installDir))
      paths.push_back({program, os::TrustUse::Program});
  }
  std::vector<Judged> judged;
  for (const auto& [path, use] : paths) {
    bool seen = false;
    for (const Judged& earlier : judged) seen |= earlier.path == path;
    if (!seen) judged.push_back({path, ProblemOf(path, use)});
  }
  return judged;
}

// The paths from path up to the last directory below its root, path first.
std::vector<std::string> SelfAndParents(const std::string& path) {
  std::vector<std::string> chain{path};
  for (;;) {
    std::vector<char> dir(chain.back().size() + 1);
    size_t length = PathDirPart(chain.back().c_str(), dir.data(), dir.size());
    if (length == 0) return chain;
    chain.emplace_back(dir.data(), length);
  }
}

// Starts the scripts as the first account other than the administrators
// that can change InstallDir, the manifest or a program (InstallDir's
// owner first, whose account the product runs as): what that account could
// have written then runs with no more rights than its own. True when the
// system could arrange it.
bool DropScripts(const std::vector<Judged>& judged, const char* installDir) {
  std::vector<std::string> order;
  if (installDir != nullptr && *installDir) order.push_back(installDir);
  for (const Judged& one : judged) order.push_back(one.path);
  for (const std::string& start : order) {
    std::string absolute;
    if (os::AbsolutePath(start.c_str(), &absolute) != 0) continue;
    for (const std::string& path : SelfAndParents(absolute)) {
      os::Ownership ownership{};
      if (os::GetOwnership(path.c_str(), &ownership) != 0 || ownership.ownerTrusted) continue;
      if (os::RunChildrenAsOwnerOf(path.c_str()) != 0) return false;
      printf("The scripts run as %s, the owner of `%s'.\n", ownership.owner.c_str(), path.c_str());
      std::string dropped = "the scripts run as " + ownership.owner + ", the owner of `" + path + "'";
      findings.accepted.push_back(dropped);
      ReportTrustAccepted(dropped);
      return true;
    }
  }
  return false;
}

}  // namespace

int CheckInstallationTrust(Hive* tree) {
  findings = Findings();
  const char* installDir = HiveGetString(tree, nullptr, MANIFEST_INSTALL_DIR);
  std::vector<Judged> judged = JudgeAll(tree, installDir);
  std::vector<std::string> problems;
  for (const Judged& one : judged) {
    if (one.problem.empty()) continue;
    // A directory on the way of several paths is named once.
    bool named = false;
    for (const std::string& earlier : problems) named |= earlier == one.problem;
    if (!named) problems.push_back(one.problem);
    if (installDir != nullptr && one.path == installDir) findings.installDirTrusted = false;
  }
  if (problems.empty()) return 0;
  if (!Settings.TakeRisk) {
    for (const std::string& problem : problems)
      printf("Others can change what the removal would act on: %s.\n", problem.c_str());
    printf("Nothing was changed; -u removes all the same, at that risk.\n");
    return RUN_EXIT_NOT_STARTED;
  }
  for (const std::string& problem : problems) {
    printf("Warning: others can change what the removal acts on: %s; going on (-u).\n",
           problem.c_str());
    ReportTrustAccepted(problem);
    findings.accepted.push_back(problem);
  }
  findings.scriptsDropped = DropScripts(judged, installDir);
  return 0;
}

void LogAcceptedTrust() {
  for (const std::string& problem : findings.accepted)
    LogWrite("Warning: at the administrator's word (-u): %s.\n", problem.c_str());
}

ScriptTrust RunScriptTrust() {
  // Scripts that run as the account that can change InstallDir load
  // nothing from it that the account could not run anyway.
  return {findings.installDirTrusted || findings.scriptsDropped, Settings.TakeRisk != 0};
}
