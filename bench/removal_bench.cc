// End-to-end speed of a removal run: the real quorvel removes a patch from a
// generated product, beside the floor, the least work that removal needs,
// measured on the same product just before the run: cp -a of the installed
// files (the journal keeps each file before it deletes it), bzip2 -dcs of the
// compressed members and cp of the stored members' bytes (what the restore has
// to decode and write). The floor is the sum of the three.
//
//   removal_bench [--repeat N] [COMPONENTS...]  default: 1, 100 1000
//   removal_bench --syscalls [COMPONENTS...]    default: 100 200 400
//
// Each size runs on all cores and pinned to two cores (taskset), N times each
// (the fastest run and the least floor count), every run on a fresh copy of
// the generated product since the removal changes it: seconds, the ratio to
// the floor, CPU time and the peak memory of the quorvel process beside the
// manifest's size, each with its goal. Then the scaling of the last size
// against the first. --syscalls runs each removal under strace -f -c and
// prints the system calls per file (files deleted + files restored), the top
// calls and the median over the sizes.
//
// REMOVAL_BENCH_WRAP, when set, is put before the quorvel command of the timed
// runs (for example "perf record -g -o /tmp/removal.data") to look inside them.
//
// Each component has 20 files of 10 KB in the installed revision 2 and a
// backup archive of revision 1 with 20 files of 10 KB under the same names;
// every other archive holds bzip2 members, the rest stored members.
#include <bzlib.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerComponent = 20;
constexpr size_t kFileSize = 10 * 1024;

// The goals the speed work is judged by.
constexpr double kGoalAllCores = 0.5;  // at most this times the floor on all cores
constexpr double kGoalTwoCores = 1.2;  // and on two cores
constexpr double kGoalScaling = 1.05;  // time grows at most this much faster than the size
constexpr double kGoalMemoryMb = 64;   // peak memory beyond the manifest's tree
constexpr double kGoalCallsPerFile = 8;

constexpr double kMb = 1048576.0;

// Incompressible bytes, as installed binaries mostly are.
std::string RandomBytes(uint64_t* state, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = char(*state >> (8 * k));
  }
  return bytes;
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

std::string Compress(const std::string& data) {
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned int size = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                           static_cast<unsigned int>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

// A generated product: the installed tree and the backups under root, and the
// floor's inputs beside them.
struct Product {
  fs::path root, inst, backup;
  int components = 0;
  uint64_t archiveBytes = 0;
};

Product ProductAt(const fs::path& root, int components) {
  return {root, root / "inst", root / "backup", components, 0};
}

std::string ComponentName(int c) { return "c" + std::to_string(c); }

// The files a component's revisions list, under the same names in both.
std::string ComponentFiles(const std::string& name) {
  std::string files;
  for (int f = 0; f < kFilesPerComponent; ++f) {
    files += "....." + std::to_string(f) + "=" + name + "/f" + std::to_string(f) + ".dat\n";
  }
  return files;
}

// The manifest names the product's own directories, so each copy writes its own.
bool WriteManifest(const Product& product) {
  std::string manifest = "Product\n.InstallDir=" + product.inst.string() +
                         "\n.BackupDir=" + product.backup.string() +
                         "\n.Base=BASE\nPatches\n.BASE\n..Uses\n";
  std::string patch = ".PATCH\n..Uses\n", parts = "Components\n";
  for (int c = 0; c < product.components; ++c) {
    std::string name = ComponentName(c), files = ComponentFiles(name);
    manifest += "..." + name + "=1\n";
    patch += "..." + name + "=2\n";
    parts += "." + name + "\n..CurrentRevision=2\n..Revisions\n...1\n....Files\n" + files +
             "...2\n....Files\n" + files;
  }
  return WriteBytes(product.inst / ".manifest.hive", manifest + patch + parts);
}

// Lays out one component: its installed files and its backup archive, with
// each compressed member's bytes again as a bzip2 stream on bz and each stored
// member's bytes on stored.
bool GenerateComponent(Product* product, int c, uint64_t* state, FILE* bz, FILE* stored) {
  std::string name = ComponentName(c);
  fs::create_directories(product->inst / name);
  std::vector<ArchiveSource> members;
  bool compressed = c % 2 == 0;
  for (int f = 0; f < kFilesPerComponent; ++f) {
    std::string rel = name + "/f" + std::to_string(f) + ".dat";
    if (!WriteBytes(product->inst / rel, RandomBytes(state, kFileSize))) return false;
    members.push_back({rel, RandomBytes(state, kFileSize),
                       compressed ? 0u : static_cast<uint32_t>(MEMBER_STORED), 0});
    std::string bytes = compressed ? Compress(members.back().data) : members.back().data;
    if (fwrite(bytes.data(), 1, bytes.size(), compressed ? bz : stored) != bytes.size()) {
      return false;
    }
  }
  fs::path archive = product->backup / (name + "-1.bak");
  int err = 0;
  if (!ArchiveBuild(archive.c_str(), members, "", &err)) return false;
  product->archiveBytes += fs::file_size(archive);
  return true;
}

// Lays out the installed revision 2, the archives of revision 1, the manifest,
// all.bz2 (every compressed member as a bzip2 stream, for bzip2 -dcs) and
// stored.dat (every stored member's bytes, for cp).
bool Generate(Product* product) {
  fs::create_directories(product->inst / "InstallOXR");
  fs::create_directories(product->backup);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  FILE* bz = fopen((product->root / "all.bz2").c_str(), "wb");
  FILE* stored = fopen((product->root / "stored.dat").c_str(), "wb");
  bool ok = bz != nullptr && stored != nullptr;
  for (int c = 0; ok && c < product->components; ++c) {
    ok = GenerateComponent(product, c, &state, bz, stored);
  }
  if (bz != nullptr) ok = fclose(bz) == 0 && ok;
  if (stored != nullptr) ok = fclose(stored) == 0 && ok;
  return ok && WriteManifest(*product);
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command, its wall time in *seconds; false when it failed.
bool Shell(const std::string& command, double* seconds) {
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return status == 0;
}

// A fresh copy of the generated product at root, its manifest naming the copy;
// the floor's inputs stay with the original. Written through to the disk, so
// that no write-back of the copy falls into the measurements.
bool CopyProduct(const Product& original, const fs::path& root, Product* copy) {
  *copy = ProductAt(root, original.components);
  copy->archiveBytes = original.archiveBytes;
  fs::create_directories(root / "tmp");
  double seconds = 0;
  bool ok =
      Shell("cp -a " + Quote(original.inst) + " " + Quote(original.backup) + " " + Quote(root),
            &seconds) &&
      WriteManifest(*copy);
  sync();
  return ok;
}

// The least work of removing the patch from product, each part timed alone.
struct Floor {
  double copy = 0, decode = 0, stored = 0;
  double Sum() const { return copy + decode + stored; }
};

// Times the floor of product (the decoder's inputs are the original's); false
// when a part failed.
bool MeasureFloor(const Product& product, const Product& original, Floor* floor) {
  fs::path scratch = product.root / "scratch";
  fs::create_directories(scratch);
  bool ok =
      Shell("cp -a " + Quote(product.inst) + " " + Quote(scratch), &floor->copy) &&
      Shell("bzip2 -dcs " + Quote(original.root / "all.bz2") + " >/dev/null", &floor->decode) &&
      Shell("cp " + Quote(original.root / "stored.dat") + " " + Quote(scratch), &floor->stored);
  fs::remove_all(scratch);
  sync();
  return ok;
}

// What one child process took: wall time, CPU time (user and system) and peak
// resident memory.
struct Usage {
  double seconds = 0, cpu = 0;
  double peakMb = 0;
  bool ok = false;
};

double TimevalSeconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

// Runs argv in dir with TMP=tmp and its output on /dev/null and waits for it
// with wait4, so that CPU time and peak memory are that child's own (and of
// any process it waited for), never a shell's. The kernel carries the
// high-water mark of the memory a process leaves at exec into its peak, so
// the peak starts from the benchmark's resident size (at most OwnPeakMb).
Usage Spawn(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& tmp) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Usage usage;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(dir.c_str()) != 0 ||
        setenv("TMP", tmp.c_str(), 1) != 0) {
      _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return usage;
  usage.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  usage.cpu = TimevalSeconds(ru.ru_utime) + TimevalSeconds(ru.ru_stime);
  usage.peakMb = ru.ru_maxrss / 1024.0;  // kilobytes on Linux
  usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!usage.ok) {
    std::string line;
    for (const std::string& arg : argv) line += " " + arg;
    fprintf(stderr, "failed (wait status 0x%x):%s\n", status, line.c_str());
  }
  return usage;
}

double OwnPeakMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// The first two CPUs this process may run on, as a taskset list; empty when
// taskset is missing or fewer than three CPUs are there, where two cores
// would measure nothing that all cores do not.
std::string TwoCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 3) return "";
  if (std::system("command -v taskset >/dev/null 2>&1") != 0) return "";
  std::string list;
  for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    list += (found++ == 0 ? "" : ",") + std::to_string(cpu);
  }
  return list;
}

// quorvel removing PATCH, its install log beside the product.
std::vector<std::string> QuorvelCommand(const Product& product, const fs::path& quorvel) {
  return {quorvel.string(), "-r", "PATCH", "-g", (product.root / "patch.log").string()};
}

// The timed command: taskset for cpus (all when empty), then REMOVAL_BENCH_WRAP
// through sh -c 'exec ...', so that its shell words work and a wrapper that
// execs (nice, taskset) leaves quorvel the process that is waited for.
std::vector<std::string> TimedCommand(const Product& product, const fs::path& quorvel,
                                      const std::string& cpus) {
  std::vector<std::string> command;
  if (!cpus.empty()) command = {"taskset", "-c", cpus};
  const char* wrap = getenv("REMOVAL_BENCH_WRAP");
  if (wrap != nullptr && *wrap != '\0') {
    command.insert(command.end(), {"sh", "-c", std::string("exec ") + wrap + " \"$@\"", "sh"});
  }
  for (std::string& arg : QuorvelCommand(product, quorvel)) command.push_back(std::move(arg));
  return command;
}

// One timed removal and the floor of its product.
struct Run {
  std::string cpus;  // empty: all
  Floor floor;
  Usage usage;
};

// Removes the patch from a fresh copy of original in a directory of its own,
// measuring the copy's floor just before.
bool MeasureRun(const Product& original, const fs::path& quorvel, Run* run) {
  char pattern[] = "/tmp/removal_bench_run.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  Product product;
  bool ok =
      CopyProduct(original, pattern, &product) && MeasureFloor(product, original, &run->floor);
  if (ok) {
    run->usage =
        Spawn(TimedCommand(product, quorvel, run->cpus), product.inst, product.root / "tmp");
    ok = run->usage.ok;
  }
  fs::remove_all(pattern);
  return ok;
}

// Generates the product of a size in a directory of its own, which the
// caller removes; on failure none is left.
bool GenerateAt(int components, Product* product) {
  char pattern[] = "/tmp/removal_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  *product = ProductAt(pattern, components);
  if (Generate(product)) return true;
  fprintf(stderr, "cannot generate the product in %s\n", pattern);
  fs::remove_all(pattern);
  *product = Product{};
  return false;
}

void PrintHeader() {
  printf("%10s %6s %8s %8s %5s %7s %19s %7s %6s %5s %7s %7s %7s\n", "components", "files",
         "arch MB", "manif MB", "cpus", "floor s", "(cp -a bzip2 cp)", "run s", "/floor", "goal",
         "cpu s", "peak MB", "goal MB");
}

void PrintRun(const Product& product, double manifestMb, const Run& run) {
  const Floor& f = run.floor;
  printf(
      "%10d %6d %8.1f %8.2f %5s %7.2f  (%5.2f %5.2f %5.2f) %7.2f %6.2f %5.2f %7.2f %7.1f %7.1f\n",
      product.components, product.components * kFilesPerComponent, product.archiveBytes / kMb,
      manifestMb, run.cpus.empty() ? "all" : run.cpus.c_str(), f.Sum(), f.copy, f.decode, f.stored,
      run.usage.seconds, run.usage.seconds / f.Sum(),
      run.cpus.empty() ? kGoalAllCores : kGoalTwoCores, run.usage.cpu, run.usage.peakMb,
      kGoalMemoryMb + manifestMb);
}

// Keeps in *best the fastest of the runs, and each part of the floor at its
// least: what other work on the machine added to a measurement is left out.
void KeepBest(Run* best, const Run& run, bool first) {
  if (first || run.usage.seconds < best->usage.seconds) best->usage = run.usage;
  Floor& f = best->floor;
  f.copy = first ? run.floor.copy : std::min(f.copy, run.floor.copy);
  f.decode = first ? run.floor.decode : std::min(f.decode, run.floor.decode);
  f.stored = first ? run.floor.stored : std::min(f.stored, run.floor.stored);
}

// Measures one size on all cores and on twoCpus (unless empty), the best of
// repeat runs each; the all-cores run goes to *allCores for the scaling.
bool MeasureSize(int components, int repeat, const fs::path& quorvel, const std::string& twoCpus,
                 Run* allCores) {
  Product product;
  bool ok = GenerateAt(components, &product);
  double manifestMb = ok ? fs::file_size(product.inst / ".manifest.hive") / kMb : 0;
  std::vector<std::string> cpuSets = {""};
  if (!twoCpus.empty()) cpuSets.push_back(twoCpus);
  for (const std::string& cpus : cpuSets) {
    Run run{cpus, {}, {}};
    for (int i = 0; ok && i < repeat; ++i) {
      Run trial{cpus, {}, {}};
      ok = MeasureRun(product, quorvel, &trial);
      KeepBest(&run, trial, i == 0);
    }
    if (ok) PrintRun(product, manifestMb, run);
    if (ok && cpus.empty()) *allCores = run;
  }
  if (!product.root.empty()) fs::remove_all(product.root);
  return ok;
}

int Timed(const std::vector<int>& sizes, int repeat, const fs::path& quorvel) {
  std::string twoCpus = TwoCpus();
  if (twoCpus.empty()) printf("no two-core runs: taskset missing or fewer than 3 CPUs\n");
  PrintHeader();
  std::vector<Run> runs;
  for (int components : sizes) {
    Run run;
    if (!MeasureSize(components, repeat, quorvel, twoCpus, &run)) return 1;
    runs.push_back(run);
  }
  if (runs.size() > 1) {
    double size = double(sizes.back()) / sizes.front();
    printf("scaling %d -> %d components (%.4gx): run %.2fx (goal <= %.2fx), cpu %.2fx\n",
           sizes.front(), sizes.back(), size,
           runs.back().usage.seconds / runs.front().usage.seconds, size * kGoalScaling,
           runs.back().usage.cpu / runs.front().usage.cpu);
  }
  printf(
      "peak MB starts from this benchmark's resident size, which exec carries over "
      "(its own peak: %.1f MB)\n",
      OwnPeakMb());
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

// Removes the patch from a product of `components` under strace -f -c, every
// thread counted, and prints the calls per file; -1 when it failed.
double CallsPerFile(int components, const fs::path& quorvel) {
  Product product;
  if (!GenerateAt(components, &product)) return -1;
  fs::create_directories(product.root / "tmp");
  fs::path table = product.root / "strace.txt";
  std::vector<std::string> command = {"strace", "-f", "-c", "-o", table.string()};
  for (std::string& arg : QuorvelCommand(product, quorvel)) command.push_back(std::move(arg));
  bool ok = Spawn(command, product.inst, product.root / "tmp").ok;
  std::vector<CallCount> counts = ReadCallCounts(table);
  fs::remove_all(product.root);
  if (!ok || counts.empty()) return -1;
  long total = 0;
  for (const CallCount& count : counts) total += count.calls;
  // The patch deletes every installed file and restores as many from the archives.
  long files = 2L * components * kFilesPerComponent;
  std::sort(counts.begin(), counts.end(),
            [](const CallCount& a, const CallCount& b) { return a.calls > b.calls; });
  printf("%10d %6ld %9ld %8.2f  ", components, files, total, double(total) / files);
  for (size_t i = 0; i < counts.size() && i < 6; ++i) {
    printf(" %s %ld", counts[i].name.c_str(), counts[i].calls);
  }
  printf("\n");
  return double(total) / files;
}

int Syscalls(const std::vector<int>& sizes, const fs::path& quorvel) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    fprintf(stderr, "strace is missing: scripts/setup installs it\n");
    return 1;
  }
  printf("%10s %6s %9s %8s   %s\n", "components", "files", "calls", "per file", "top calls");
  std::vector<double> perFile;
  for (int components : sizes) {
    double figure = CallsPerFile(components, quorvel);
    if (figure < 0) return 1;
    perFile.push_back(figure);
  }
  std::sort(perFile.begin(), perFile.end());
  size_t mid = perFile.size() / 2;
  double median = perFile.size() % 2 ? perFile[mid] : (perFile[mid - 1] + perFile[mid]) / 2;
  printf("median calls per file over %zu sizes: %.2f (goal <= %.0f)\n", perFile.size(), median,
         kGoalCallsPerFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool syscalls = false;
  int repeat = 1;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--syscalls") == 0) {
      syscalls = true;
    } else if (strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, atoi(argv[++i]));
    } else {
      sizes.push_back(atoi(argv[i]));
    }
  }
  if (sizes.empty()) {
    sizes = syscalls ? std::vector<int>{100, 200, 400} : std::vector<int>{100, 1000};
  }
  fs::path quorvel = fs::read_symlink("/proc/self/exe").parent_path() / "quorvel";
  return syscalls ? Syscalls(sizes, quorvel) : Timed(sizes, repeat, quorvel);
}
