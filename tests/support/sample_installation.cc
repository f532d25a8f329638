/*
 * Lays out a sample installation for tests from templates in the source tree. The directories come
 * first, then the manifest with its placeholders filled in, and last the archives, which one child
 * process each builds into the backup directory. Problems are reported as test failures as well as
 * through the return value, so a caller can simply stop on false.
 */
#include "support/sample_installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "support/file_io.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace support {

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Builds every archive that the sample's archive list names into backupDir.
bool BuildArchives(const std::string& backupDir) {
  std::istringstream list(ReadFile(SourcePath("examples/sample/archives")));
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    std::string archive, member;
    // A blank line yields no first word and is skipped like a comment line.
    if (!(words >> archive) || archive[0] == '#') continue;
    std::vector<std::string> args = {BinPath("mkbak"), JoinPath(backupDir, archive)};
    // Drops the four characters of the extension: members of "core.bak" are read from
    // examples/sample/backups/core/, each passed as name=source path.
    std::string stem = "examples/sample/backups/" + archive.substr(0, archive.size() - 4) + "/";
    while (words >> member) args.push_back(member + "=" + SourcePath(stem + member));
    RunResult run = RunProgram(args);
    if (run.exitCode != 0) {
      ADD_FAILURE() << "mkbak " << archive << " failed (" << run.exitCode << "): " << run.err;
      return false;
    }
  }
  return true;
}

}  // namespace

bool LaySampleInstallation(const std::string& dir, SampleInstallation* sample) {
  sample->installDir = JoinPath(dir, "SampleAgent");
  sample->backupDir = JoinPath(sample->installDir, "backups");
  sample->manifest = JoinPath(sample->installDir, ".manifest.hive");
  std::error_code ec;
  fs::copy(SourcePath("examples/sample/installed"), sample->installDir, fs::copy_options::recursive, ec);
  fs::create_directories(JoinPath(sample->installDir, "InstallOXR"), ec);
  fs::create_directories(sample->backupDir, ec);
  if (ec) {
    ADD_FAILURE() << "cannot lay out the sample in " << dir << ": " << ec.message();
    return false;
  }
  std::string manifest = ReadFile(SourcePath("examples/sample/manifest.hive.in"));
  manifest = ReplaceAll(manifest, "@INSTALL_DIR@", sample->installDir);
  manifest = ReplaceAll(manifest, "@BACKUP_DIR@", sample->backupDir);
  // An empty manifest counts as a failure before anything is written.
  if (manifest.empty() || !WriteFile(sample->manifest, manifest)) {
    ADD_FAILURE() << "cannot write " << sample->manifest;
    return false;
  }
  return BuildArchives(sample->backupDir);
}

}  // namespace support
