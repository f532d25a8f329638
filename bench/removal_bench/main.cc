// End-to-end speed of a removal run: the real quorvel removes a patch from a
// generated product (product.h: 20 files of 10 KB per component, every other
// archive bzip2), beside the floor, removal_floor, which does only the
// physical work of that removal: it copies every replaced file once into a
// journal, decodes every bzip2 member with libbz2 and writes every restored
// file.
//
//   removal_bench [--repeat N] [--before BUILD] [COMPONENTS...]            default: 3, 1000 3000
//   removal_bench --windows [--repeat N] [--before BUILD] [COMPONENTS...]  default: 3, 300
//   removal_bench --console [--repeat N] [--before BUILD] [COMPONENTS...]  default: 3, 300
//   removal_bench --syscalls [COMPONENTS...]              default: 100 200 400
//
// Linux: for each size, the floor on one thread, on two cores (taskset -c of
// two CPUs, two threads), on all cores and on all cores with one syncfs at the
// end, and the tool on two cores and on all cores; interleaved, every run on
// a fresh copy of the generated product, N rounds, medians. Then the ratios
// and the growth from the first size to the last.
//
// --windows: the Windows build (build/windows beside this build) under
// cmake/wine-run: the floor on one thread, on all cores, and on all cores
// with a flush per component, and quorvel.exe; the ratio quorvel.exe / the
// all-core floor with flushes.
//
// --console: quorvel.exe of the Windows build, its output into a file, and
// on a console (Wine makes one of a pseudo-terminal of 80 columns that is
// the program's standard streams); the ratio console / file.
//
// The Windows copies lie on the Wine prefix's drive C:, where the tool takes
// the installation for the administrators' own.
//
// --syscalls runs each removal, and the floor on one thread, under strace -f
// -c and prints the system calls per file (files deleted + files restored).
//
// --before BUILD adds, beside each tool subject, the tool of another build
// directory (BUILD/quorvel, BUILD/quorvel.exe with --windows), interleaved
// with the rest, to measure a change before and after in one run.
//
// REMOVAL_BENCH_WRAP, when set, is put before the quorvel command of the timed
// runs (for example "perf record -g -o /tmp/removal.data") to look inside them.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "interleaved_runs.h"
#include "product.h"
#include "report.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMb = 1048576.0;
constexpr double kGoalGrowthPerSize = 1.1;  // time may grow 3.3 times for 3 times the work
constexpr double kGoalMemoryMb = 48;        // peak memory for 3,000 components
constexpr double kGoalCallsPerFile = 8;

// The first two CPUs this process may run on, as a taskset list; empty when
// taskset is missing or fewer than three CPUs are there, where two cores
// would measure nothing that all cores do not.
std::string TwoCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 3) return "";
  if (!HaveProgram("taskset")) return "";
  std::string list;
  for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    list += (found++ == 0 ? "" : ",") + std::to_string(cpu);
  }
  return list;
}

int Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::vector<std::string> Threads(int n) { return {"--threads", std::to_string(n)}; }

// What is measured, and the ratios and growth that judge it.
struct Plan {
  std::vector<Subject> subjects;
  std::vector<Ratio> ratios;
  size_t tool = 0, floor = 0;  // the subjects whose growth is shown
};

Plan LinuxPlan() {
  int cores = Cores();
  std::string two = TwoCpus();
  std::vector<std::string> all = Threads(cores), synced = all;
  synced.push_back("--syncfs");
  Plan plan;
  plan.subjects = {{"floor, 1 thread", false, "", Threads(1), {}},
                   {"floor, all cores", false, "", all, {}},
                   {"floor, all cores + syncfs", false, "", synced, {}},
                   {"tool, all cores", true, "", {}, {}}};
  plan.ratios = {{"tool, all cores / floor, all cores + syncfs", 3, 2, 1.5},
                 {"tool, all cores / floor, all cores", 3, 1, 0},
                 {"tool, all cores / floor, 1 thread", 3, 0, 0}};
  plan.tool = 3;
  plan.floor = 2;
  if (two.empty()) {
    printf("no two-core runs: taskset missing or fewer than 3 CPUs\n");
    return plan;
  }
  plan.subjects.push_back({"floor, 2 cores (" + two + ")", false, two, Threads(2), {}});
  plan.subjects.push_back({"tool, 2 cores (" + two + ")", true, two, {}, {}});
  plan.ratios.insert(plan.ratios.begin() + 1, {"tool, 2 cores / floor, 2 cores", 5, 4, 1.25});
  return plan;
}

// Adds the earlier build's tool (program) beside each of the plan's tools,
// on the same cores, with its ratios over the same floors.
void AddBefore(const fs::path& program, Plan* plan) {
  std::vector<Ratio> ratios;
  size_t count = plan->subjects.size();
  for (size_t s = 0; s < count; ++s) {
    if (!plan->subjects[s].tool) continue;
    Subject before = plan->subjects[s];
    before.label = "before: " + before.label;
    before.quorvel = program;
    plan->subjects.push_back(before);
    for (const Ratio& ratio : plan->ratios) {
      if (ratio.over != s) continue;
      ratios.push_back({"before: " + ratio.label, plan->subjects.size() - 1, ratio.under, 0});
    }
  }
  plan->ratios.insert(plan->ratios.end(), ratios.begin(), ratios.end());
}

Plan WindowsPlan() {
  std::vector<std::string> all = Threads(Cores()), flushed = all;
  flushed.push_back("--flush-per-component");
  Plan plan;
  plan.subjects = {{"floor.exe, 1 thread", false, "", Threads(1), {}},
                   {"floor.exe, all cores", false, "", all, {}},
                   {"floor.exe, all cores + flush per component", false, "", flushed, {}},
                   {"quorvel.exe, all cores", true, "", {}, {}}};
  plan.ratios = {{"quorvel.exe / floor.exe, all cores + flush per component", 3, 2, 1.5},
                 {"quorvel.exe / floor.exe, all cores", 3, 1, 0},
                 {"quorvel.exe / floor.exe, 1 thread", 3, 0, 0}};
  plan.tool = 3;
  plan.floor = 2;
  return plan;
}

// quorvel.exe into a file beside quorvel.exe on a console, with no floor.
Plan WindowsConsolePlan() {
  Plan plan;
  plan.subjects = {{"quorvel.exe, output into a file", true, "", {}, {}, false},
                   {"quorvel.exe on a console of 80 columns", true, "", {}, {}, true}};
  plan.ratios = {{"quorvel.exe on a console / into a file", 1, 0, 1.1}};
  plan.tool = 1;
  plan.floor = 0;
  return plan;
}

// The tool's and the floor's medians at one size, for the growth.
struct SizeFigures {
  int components = 0;
  Summary tool, floor;
};

bool MeasureSize(int components, int repeat, const Target& target, const Plan& plan,
                 SizeFigures* figures) {
  Product product;
  if (!GenerateProduct(components, &product)) return false;
  double manifestMb = double(fs::file_size(product.inst / ".manifest.hive")) / kMb;
  std::vector<std::vector<Measurement>> results;
  bool ok = MeasureInterleaved(product, target, plan.subjects, repeat, &results);
  fs::remove_all(product.root);
  if (!ok) return false;
  printf(
      "\n%d components: %d files restored and as many deleted, archives %.1f MB, "
      "manifest %.2f MB; medians of %d interleaved rounds\n",
      components, components * kFilesPerComponent, double(product.archiveBytes) / kMb, manifestMb,
      repeat);
  PrintSubjects(plan.subjects, results);
  PrintRatios(plan.ratios, results);
  *figures = {components, Summarize(results[plan.tool]), Summarize(results[plan.floor])};
  if (components == 3000) {
    printf("  peak memory of the tool at 3,000 components: %.1f MB (goal <= %.0f)\n",
           figures->tool.peakMb, kGoalMemoryMb);
  }
  fflush(stdout);
  return true;
}

void PrintGrowth(const std::vector<SizeFigures>& sizes, const Plan& plan) {
  if (sizes.size() < 2) return;
  const SizeFigures &first = sizes.front(), &last = sizes.back();
  double size = double(last.components) / first.components;
  printf(
      "\ngrowth %d -> %d components (%.4gx): %s %.2fx (goal <= %.2fx), cpu %.2fx, peak "
      "memory %.1f -> %.1f MB; %s %.2fx\n",
      first.components, last.components, size, plan.subjects[plan.tool].label.c_str(),
      last.tool.seconds / first.tool.seconds, size * kGoalGrowthPerSize,
      last.tool.cpu / first.tool.cpu, first.tool.peakMb, last.tool.peakMb,
      plan.subjects[plan.floor].label.c_str(), last.floor.seconds / first.floor.seconds);
}

int Timed(const std::vector<int>& sizes, int repeat, const Target& target, const Plan& plan) {
  printf("%d cores; load average %.1f at the start\n", Cores(), LoadAverage());
  std::vector<SizeFigures> figures;
  for (int components : sizes) {
    SizeFigures size;
    if (!MeasureSize(components, repeat, target, plan, &size)) return 1;
    figures.push_back(size);
  }
  PrintGrowth(figures, plan);
  printf(
      "load average %.1f at the end; peak MB starts from this benchmark's resident size, "
      "which exec carries over (its own peak: %.1f MB)\n",
      LoadAverage(), OwnPeakMb());
  return 0;
}

// One row of strace -c's table.
struct CallCount {
  std::string name;
  long calls;
};

// The rows of the table strace -c wrote to path, the total left out: calls is
// the fourth column (the errors column may be empty), the name the last.
std::vector<CallCount> ReadCallCounts(const fs::path& path) {
  std::ifstream in(path);
  std::vector<CallCount> counts;
  int rules = 0;
  for (std::string line; std::getline(in, line) && rules < 2;) {
    if (line.rfind("------", 0) == 0) {
      ++rules;
      continue;
    }
    std::istringstream words(line);
    std::vector<std::string> row{std::istream_iterator<std::string>(words), {}};
    if (rules == 1 && row.size() >= 5) counts.push_back({row.back(), atol(row[3].c_str())});
  }
  return counts;
}

// The calls of command under strace -f -c, every thread counted, sorted by
// count; empty when it failed.
std::vector<CallCount> Trace(std::vector<std::string> command, const Product& copy) {
  fs::path table = copy.root / "strace.txt";
  command.insert(command.begin(), {"strace", "-f", "-c", "-o", table.string()});
  if (!Spawn(command, copy.inst, copy.root / "tmp").ok) return {};
  std::vector<CallCount> counts = ReadCallCounts(table);
  std::sort(counts.begin(), counts.end(),
            [](const CallCount& a, const CallCount& b) { return a.calls > b.calls; });
  return counts;
}

// Calls per file of the tool's removal and of the floor on one thread, each
// on a fresh copy of the product; false when a run failed.
bool CallsPerFile(int components, const Target& target, std::vector<double>* perFile) {
  Product product, copy;
  if (!GenerateProduct(components, &product)) return false;
  // The patch deletes every installed file and restores as many from the archives.
  long files = 2L * components * kFilesPerComponent;
  bool ok = true;
  for (bool tool : {true, false}) {
    std::vector<CallCount> counts;
    if (ok && (ok = CopyProduct(product, target.form, &copy))) {
      std::vector<std::string> floor = {
          target.floor.string(), "--threads",          "1",
          copy.inst.string(),    copy.backup.string(), (copy.root / "journal").string()};
      counts = Trace(tool ? QuorvelCommand(copy, target) : floor, copy);
      fs::remove_all(copy.root);
      ok = !counts.empty();
    }
    long total = 0;
    for (const CallCount& count : counts) total += count.calls;
    if (ok)
      printf("%10d %6ld %-6s %9ld %8.2f  ", components, files, tool ? "tool" : "floor", total,
             double(total) / files);
    for (size_t i = 0; ok && i < counts.size() && i < 6; ++i) {
      printf(" %s %ld", counts[i].name.c_str(), counts[i].calls);
    }
    if (ok) printf("\n");
    if (ok && tool) perFile->push_back(double(total) / files);
  }
  fs::remove_all(product.root);
  return ok;
}

int Syscalls(const std::vector<int>& sizes, const Target& target) {
  if (!HaveProgram("strace")) {
    fprintf(stderr, "strace is missing: scripts/setup installs it\n");
    return 1;
  }
  printf("%10s %6s %-6s %9s %8s   %s\n", "components", "files", "", "calls", "per file",
         "top calls");
  std::vector<double> perFile;
  for (int components : sizes) {
    if (!CallsPerFile(components, target, &perFile)) return 1;
  }
  printf("median calls per file of the tool over %zu sizes: %.2f (goal <= %.0f)\n", perFile.size(),
         Median(perFile), kGoalCallsPerFile);
  return 0;
}

// The Wine prefix that wineRun runs programs in; empty when it can't be told.
fs::path WinePrefix(const std::string& wineRun) {
  std::string command = "sh -c 'eval \"$(\"$0\" --env)\" && printf %s \"$WINEPREFIX\"' " + wineRun;
  FILE* out = popen(command.c_str(), "r");
  std::string prefix;
  char chunk[512];
  for (size_t got; out && (got = fread(chunk, 1, sizeof chunk, out)) > 0;) prefix.append(chunk, got);
  bool ok = out && pclose(out) == 0 && !prefix.empty();
  if (!ok) fprintf(stderr, "cannot tell the Wine prefix of %s\n", wineRun.c_str());
  return ok ? fs::path(prefix) : fs::path();
}

// The Windows build beside this one, started through cmake/wine-run; false
// when it has not been built.
bool WindowsTarget(const fs::path& linuxBin, Target* target) {
  fs::path bin = linuxBin.parent_path() / "windows";
  std::string wineRun = (fs::path(QUORVEL_SOURCE_DIR) / "cmake" / "wine-run").string();
  // wine-run's own environment and wine64, but the terminal as the program's
  // streams: wine-run pipes the output through a filter of its own.
  const char* onConsole = "eval \"$(\"$0\" --env)\" && exec /usr/lib/wine/wine64 \"$@\"";
  *target = {PathForm::kWine, bin / "quorvel.exe", bin / "removal_floor.exe", {wineRun},
             {"sh", "-c", onConsole, wineRun}};
  fs::path prefix = WinePrefix(wineRun);
  if (prefix.empty()) return false;
  SetWineDriveC(prefix / "drive_c");
  if (fs::exists(target->quorvel) && fs::exists(target->floor)) return true;
  fprintf(stderr, "%s or %s is missing: build the windows preset first\n", target->quorvel.c_str(),
          target->floor.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool syscalls = false, windows = false, console = false;
  int repeat = 3;
  fs::path before;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--syscalls") == 0) {
      syscalls = true;
    } else if (strcmp(argv[i], "--windows") == 0) {
      windows = true;
    } else if (strcmp(argv[i], "--console") == 0) {
      windows = console = true;
    } else if (strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
      before = argv[++i];
    } else if (strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, atoi(argv[++i]));
    } else if (atoi(argv[i]) > 0) {
      sizes.push_back(atoi(argv[i]));
    } else {
      fprintf(stderr,
              "usage: removal_bench [--windows | --console | --syscalls] [--repeat N] [--before BUILD] "
              "[COMPONENTS...]\n");
      return 2;
    }
  }
  if (sizes.empty()) {
    sizes = syscalls  ? std::vector<int>{100, 200, 400}
            : windows ? std::vector<int>{300}
                      : std::vector<int>{1000, 3000};
  }
  CatchInterrupts();
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  Target target{PathForm::kLinux, bin / "quorvel", bin / "removal_floor", {}, {}};
  if (syscalls) return Syscalls(sizes, target);
  Plan plan = console ? WindowsConsolePlan() : windows ? WindowsPlan() : LinuxPlan();
  if (!before.empty()) AddBefore(fs::absolute(before / (windows ? "quorvel.exe" : "quorvel")), &plan);
  if (!windows) return Timed(sizes, repeat, target, plan);
  if (!WindowsTarget(bin, &target)) return 1;
  std::string start = target.launcher[0] + " --start";
  if (std::system(start.c_str()) != 0) return 1;
  int result = Timed(sizes, repeat, target, plan);
  if (std::system((target.launcher[0] + " --stop").c_str()) != 0) {
    fprintf(stderr, "cannot stop the wineserver\n");
  }
  return result;
}
