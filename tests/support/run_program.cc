/*
 * Turns build, source and Linux paths into the platform's form and runs a program to its end by
 * starting a Child and waiting for it.
 */
#include "support/run_program.h"

#include "support/file_io.h"

namespace support {

std::string HostPath(const std::string& linuxPath) {
  if (Separator() == '/') return linuxPath;
  std::string path = "Z:";
  // The leading '/' becomes the backslash after the drive, so only absolute input gives a rooted
  // path.
  for (char c : linuxPath) path += c == '/' ? '\\' : c;
  return path;
}

std::string BinPath(const char* name) {
  std::string path = JoinPath(HostPath(QUORVEL_BIN_DIR), name);
  return Separator() == '\\' ? path + ".exe" : path;
}

std::string SourcePath(const std::string& relative) {
  return JoinPath(HostPath(QUORVEL_SOURCE_DIR), relative);
}

RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                     const EnvAdditions& env, double timeoutSeconds) {
  Child child;
  if (!child.Start(args, cwd, env)) {
    // Only err is filled in, so the default exitCode stands and a check against 0 fails.
    RunResult result;
    result.err = child.error();
    return result;
  }
  return child.Wait(timeoutSeconds);
}

std::string Describe(const RunResult& run) {
  return "exit " + std::to_string(run.exitCode) + "\n--- stdout\n" + run.out + "--- stderr\n" +
         run.err;
}

}  // namespace support
