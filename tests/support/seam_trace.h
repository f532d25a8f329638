#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace support {

// One call through the platform seam, as QUORVEL_FAULT_TRACE records it.
struct SeamCall {
  uint64_t number = 0;
  std::string operation;
  std::string path;
};

// The calls of a trace file, in order; empty when there is none.
std::vector<SeamCall> ReadSeamTrace(const std::string& tracePath);

// The call numbered number of a trace, or an empty call (number 0).
SeamCall CallAt(const std::vector<SeamCall>& calls, uint64_t number);

// The environment that makes a run fail its call number with kind (eio,
// enospc, eacces) or end there (crash), and trace its calls to tracePath.
EnvAdditions FaultAt(uint64_t number, const std::string& kind, const std::string& tracePath);

// The environment that traces a run's calls to tracePath and counts them.
EnvAdditions Traced(const std::string& tracePath, const std::string& countPath);

// Which call numbers of 1..count a loop tries: every stride-th, from an offset
// that seed picks, so that runs with other seeds cover other calls.
std::vector<uint64_t> SampledCalls(uint64_t count, uint64_t stride, uint64_t seed);

// The stride and seed of the loops, from QUORVEL_LOOP_STRIDE (default 1:
// every call) and QUORVEL_LOOP_SEED (default 0).
struct LoopPlan {
  uint64_t stride = 1;
  uint64_t seed = 0;
  static LoopPlan FromEnvironment();
};

// Where a run's durability order is broken: each change of the installation
// (a file or directory below productDir written, deleted, renamed away,
// replaced, given a mode or scheduled for the restart; a registry key deleted
// or written) at a moment when a
// file that the run wrote into its journal has not been flushed durably
// since its last write: by a "sync" of that file, or a "syncfs" of the file
// system (a directory's "sync" makes only its entries durable, not the
// content of its files).
// Journal files are those whose path starts with one of journalPrefixes (the
// journal's directories, the record beside the manifest); the journal's text
// log LOG needs no flush. One line per journal file that is first found so,
// naming the change and the unflushed write.
std::vector<std::string> DurabilityViolations(const std::vector<SeamCall>& calls,
                                              const std::string& productDir,
                                              const std::vector<std::string>& journalPrefixes);

}  // namespace support
