// How the work of a removal grows with the number of components: every call
// through the platform seam is counted, so the test is exact and cheap where
// a timing would be neither. A step that looked at the whole backup
// directory once per component would make the work grow with the square of
// the components, while the calls stayed few enough to hide it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/seam_trace.h"

namespace {

using support::Installation;

// One patch over count components of one file each, every one taken from
// revision 2 back to revision 1.
void LayComponents(Installation* inst, int count) {
  std::string uses = "Patches\n.FIX_9\n..Uses\n", components = "Components\n";
  support::FileList installed;
  for (int i = 0; i < count; ++i) {
    std::string name = "c" + std::to_string(i), file = "d/" + name + ".txt";
    uses += "..." + name + "=2\n";
    components += "." + name + "\n..CurrentRevision=2\n..Revisions\n...1\n...2\n....Files\n" +
                  ".....1=d\\" + name + ".txt\n";
    installed.push_back({file, name + " v2"});
    inst->AddArchive(name, 1, {{file, name + " v1"}});
  }
  inst->AddFiles(installed);
  inst->WriteManifest("", uses + components);
}

struct Tally {
  uint64_t calls = 0;     // every call of the run
  uint64_t listings = 0;  // listings of the backup directory
};

Tally RemoveTraced(int count) {
  Installation inst;
  LayComponents(&inst, count);
  std::string trace = support::JoinPath(inst.root(), "trace.txt");
  std::string counted = support::JoinPath(inst.root(), "count.txt");
  support::RunResult run = inst.Run({"-r", "FIX_9"}, support::Traced(trace, counted), 600);
  EXPECT_EQ(run.exitCode, 0) << support::Describe(run);
  Tally tally;
  const std::string backup = "backup";
  for (const support::SeamCall& call : support::ReadSeamTrace(trace)) {
    ++tally.calls;
    bool inBackups =
        call.path.size() >= backup.size() &&
        call.path.compare(call.path.size() - backup.size(), backup.size(), backup) == 0;
    if (call.operation == "list" && inBackups) ++tally.listings;
  }
  return tally;
}

TEST(ComponentGrowth, CallsGrowWithTheComponentsAndTheBackupsAreListedOnce) {
  std::vector<int> sizes = {100, 1000, 3000};
  std::vector<Tally> tallies;
  for (int size : sizes) {
    tallies.push_back(RemoveTraced(size));
    EXPECT_LE(tallies.back().listings, 1u) << size << " components";
  }
  // Linear: three times the components cost at most 3.3 times the calls.
  double growth = double(tallies[2].calls) / double(tallies[1].calls);
  EXPECT_LE(growth, 3.3) << tallies[1].calls << " calls for 1000, " << tallies[2].calls
                         << " for 3000";
  EXPECT_GT(tallies[0].calls, 0u);
}

}  // namespace
