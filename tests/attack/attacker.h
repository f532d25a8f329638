#pragma once

// The attacker of these cases: another uid (65534, through setpriv) that
// owns the installation, while quorvel runs as root, as the administrator's
// run does. Only inside tests/sandbox, with every victim under its private
// /tmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/installation.h"
#include "support/run_program.h"

namespace attack {

constexpr char ATTACKER[] = "65534";

// Skips a case that needs root, another uid and the sandbox.
#define REQUIRE_ATTACK_SETTING()                                                      \
  do {                                                                                \
    if (support::OnWindows()) GTEST_SKIP() << "another uid is a Linux setting here";  \
    const char* inside = std::getenv("QUORVEL_SANDBOX");                              \
    if (inside == nullptr || std::string(inside) != "inside")                         \
      GTEST_SKIP() << "attacks run only inside tests/sandbox";                        \
    if (support::RunProgram({"id", "-u"}).out != "0\n") GTEST_SKIP() << "needs root"; \
  } while (0)

// Runs a shell command as the attacker; fails the test when it fails.
inline void AsAttacker(const std::string& command) {
  support::RunResult run = support::RunProgram({"setpriv", "--reuid=" + std::string(ATTACKER),
                                                "--regid=" + std::string(ATTACKER),
                                                "--clear-groups", "sh", "-c", command});
  ASSERT_EQ(run.exitCode, 0) << command << "\n" << support::Describe(run);
}

// Runs a command as root, the fixture's owner.
inline void AsRoot(const std::vector<std::string>& args) {
  support::RunResult run = support::RunProgram(args);
  ASSERT_EQ(run.exitCode, 0) << support::Describe(run);
}

// The attacker as chown names it, account and group.
inline const std::string kOwner = std::string(ATTACKER) + ":" + ATTACKER;

// Gives the laid-out installation and its backups to the attacker; the
// directories above them stay root's, open to all to read.
inline void GiveToAttacker(const support::Installation& inst) {
  AsRoot({"chmod", "0755", inst.root(), inst.root() + "/product"});
  AsRoot({"chown", "-R", kOwner, inst.installDir(), inst.backupDir()});
}

// A directory outside the installation, made by root with mode, then given
// to owner ("root" keeps it root's).
inline std::string OutsideDir(const support::Installation& inst, const std::string& name,
                              const char* mode, const std::string& owner) {
  std::string dir = inst.root() + "/" + name;
  std::filesystem::create_directories(dir);
  AsRoot({"chmod", mode, dir});
  if (owner != "root") AsRoot({"chown", owner, dir});
  return dir;
}

}  // namespace attack
