/*
 * Reads back the probe's record as a list of runs and places copies of the probe for tests to
 * start.
 */
#include "support/probe_record.h"

#include <filesystem>

#include "support/file_io.h"
#include "support/run_program.h"

namespace support {

std::vector<ProbeRun> ReadProbeRuns(const std::string& record) {
  std::vector<ProbeRun> runs;
  std::string text = ReadText(record);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // A "run" line opens a new entry, and the lines after it fill the latest one; anything before
    // the first is dropped.
    if (line == "run") runs.emplace_back();
    if (!runs.empty() && line.rfind("cwd ", 0) == 0) runs.back().cwd = line.substr(4);
    if (!runs.empty() && line.rfind("arg ", 0) == 0) runs.back().args.push_back(line.substr(4));
    // A last line without a newline has been handled by now.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return runs;
}

void CopyProbe(const std::string& dir, const std::string& relative) {
  std::string to = JoinPath(dir, relative + (Separator() == '\\' ? ".exe" : ""));
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  // Overwriting lets a second copy to the same place succeed.
  std::filesystem::copy_file(BinPath("probe"), to,
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace support
