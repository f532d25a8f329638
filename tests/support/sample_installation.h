#pragma once

#include <string>

namespace support {

// Where a laid-out sample installation lives.
struct SampleInstallation {
  std::string installDir;  // <dir>/SampleAgent, holding .manifest.hive
  std::string backupDir;   // <installDir>/backups, holding the .bak archives
  std::string manifest;    // <installDir>/.manifest.hive
};

// Lays the sample installation of examples/sample out below dir, as the
// installer would have left it: the installed files, the InstallOXR
// directory, every backup archive (built with the mkbak tool of the build)
// and the manifest naming these directories. Fails the test and returns false
// when a step fails.
bool LaySampleInstallation(const std::string& dir, SampleInstallation* sample);

}  // namespace support
