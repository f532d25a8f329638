#pragma once

#include <string>
#include <vector>

namespace support {

// One run of the probe program (tools/probe): its working directory and its
// arguments.
struct ProbeRun {
  std::string cwd;
  std::vector<std::string> args;
};

// The runs that the probe appended to the record file, in order; none when the
// file is missing.
std::vector<ProbeRun> ReadProbeRuns(const std::string& record);

// Copies the probe program of the build to dir/relative (".exe" added on
// Windows), making missing directories, so that it can be started by a
// relative name.
void CopyProbe(const std::string& dir, const std::string& relative);

}  // namespace support
