#include "support/seam_trace.h"

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "support/file_io.h"

namespace support {

namespace {

bool Below(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         (path[dir.size()] == '/' || path[dir.size()] == '\\');
}

// Calls that give a journal file content (or metadata) that must be flushed.
bool WritesContent(const std::string& operation) {
  static const std::set<std::string> writing = {"write", "copy", "replace", "chmod"};
  return writing.count(operation) > 0;
}

// Calls that change the installation: its files and directories, what the
// restart will do to them, and the registry. Not "mkdir": the trace cannot
// tell a new directory from the walk over parents that exist already (the
// crash loop sees a directory made too early).
bool Changes(const SeamCall& call, const std::string& productDir) {
  static const std::set<std::string> changing = {"write", "delete",  "rename", "rmtree", "rmdir",
                                                 "copy",  "replace", "chmod",  "schedule"};
  if (call.operation == "regdelete" || call.operation == "regwritekey") return true;
  return Below(call.path, productDir) && changing.count(call.operation) > 0;
}

bool IsTextLog(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return path.substr(slash == std::string::npos ? 0 : slash + 1) == "LOG";
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

}  // namespace

std::vector<SeamCall> ReadSeamTrace(const std::string& tracePath) {
  std::vector<SeamCall> calls;
  std::istringstream lines(ReadText(tracePath));
  std::string line;
  while (std::getline(lines, line)) {
    SeamCall call;
    size_t first = line.find(' '), second = line.find(' ', first + 1);
    if (first == std::string::npos) continue;
    call.number = std::strtoull(line.c_str(), nullptr, 10);
    call.operation = line.substr(first + 1, second - first - 1);
    call.path = second == std::string::npos ? "" : line.substr(second + 1);
    calls.push_back(call);
  }
  return calls;
}

SeamCall CallAt(const std::vector<SeamCall>& calls, uint64_t number) {
  for (const SeamCall& call : calls)
    if (call.number == number) return call;
  return {};
}

EnvAdditions FaultAt(uint64_t number, const std::string& kind, const std::string& tracePath) {
  return {{"QUORVEL_FAULT_AT", std::to_string(number)},
          {"QUORVEL_FAULT_ERROR", kind},
          {"QUORVEL_FAULT_TRACE", tracePath}};
}

EnvAdditions Traced(const std::string& tracePath, const std::string& countPath) {
  return {{"QUORVEL_FAULT_TRACE", tracePath}, {"QUORVEL_FAULT_COUNT", countPath}};
}

std::vector<uint64_t> SampledCalls(uint64_t count, uint64_t stride, uint64_t seed) {
  if (stride == 0) stride = 1;
  std::vector<uint64_t> numbers;
  for (uint64_t n = 1 + seed % stride; n <= count; n += stride) numbers.push_back(n);
  return numbers;
}

LoopPlan LoopPlan::FromEnvironment() {
  LoopPlan plan;
  plan.stride = EnvNumber("QUORVEL_LOOP_STRIDE", 1);
  plan.seed = EnvNumber("QUORVEL_LOOP_SEED", 0);
  return plan;
}

std::vector<std::string> DurabilityViolations(const std::vector<SeamCall>& calls,
                                              const std::string& productDir,
                                              const std::vector<std::string>& journalPrefixes) {
  // A prefix ending in a separator names a directory, which belongs too.
  auto inJournal = [&](const std::string& path) {
    for (const std::string& prefix : journalPrefixes) {
      if (path.compare(0, prefix.size(), prefix) == 0) return true;
      bool directory = !prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\');
      if (directory && prefix.compare(0, prefix.size() - 1, path) == 0) return true;
    }
    return false;
  };
  std::map<std::string, uint64_t> unflushed;  // journal file -> its last write
  std::set<std::string> reported;
  std::vector<std::string> violations;
  for (const SeamCall& call : calls) {
    if (inJournal(call.path)) {
      // A file's own flush makes its content durable, and so does one for
      // the whole file system; a directory's flush covers only its entries.
      if (call.operation == "syncfs") {
        unflushed.clear();
      } else if (call.operation == "sync") {
        unflushed.erase(call.path);
      } else if (WritesContent(call.operation) && !IsTextLog(call.path)) {
        unflushed[call.path] = call.number;
      }
      continue;
    }
    if (!Changes(call, productDir)) continue;
    for (const auto& [file, written] : unflushed) {
      if (!reported.insert(file).second) continue;
      violations.push_back("call " + std::to_string(call.number) + " " + call.operation + " " +
                           call.path + ": " + file + " written at call " +
                           std::to_string(written) + " is not flushed");
    }
  }
  return violations;
}

}  // namespace support
