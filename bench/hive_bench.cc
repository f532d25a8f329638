// Reading and writing a manifest-sized hive file, beside plain loops that
// only read or write the same lines, and the memory the tree takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hive/hive_text.h"

namespace {

// Generates a manifest, measures the memory of its parsed tree, then times reading and writing it
// against plain stdio loops. The paths, lines and byte count are globals that main fills through
// GenerateManifest and LoadLines before anything else uses them. The four benchmarks scale their
// rates by that byte count, and RatioReporter collects their medians as the library reports them.
// main divides the hive medians by the plain ones and removes both files.
std::string manifestPath;
std::string outputPath;
std::vector<std::string> manifestLines;  // the file's lines, each with its LF
// Sum of the line lengths, line feeds included; the base for the byte rates and for the "x file"
// memory figures.
size_t manifestBytes = 0;

// Components with revisions and their file lists, as an installation of a
// large product with many patches has them: about 20 MB.
void GenerateManifest(const std::string& path) {
  FILE* file = fopen(path.c_str(), "w");
  if (!file) abort();
  // The number of leading dots gives a line's depth in the tree, so the order of the lines
  // matters: each belongs under the nearest line above it with one dot fewer.
  fprintf(file, "Product\n.InstallDir=C:\\Program Files\\Velkaran\\Server\n");
  fprintf(file, ".BackupDir=C:\\Program Files\\Velkaran\\Server\\backup\n.ServiceName=VkServer\n");
  fprintf(file, "Patches\n");
  for (int p = 0; p < 200; ++p) {
    fprintf(file, ".FIX_%d\n..LongName=\"Fix number %d for the server\"\n..Uses\n", p, p);
    // Each patch uses 20 neighbouring components, wrapping at 400: patch 57 starts at 399 and goes
    // on with 0 to 18. They never repeat within a patch, as 20 is below 400.
    for (int u = 0; u < 20; ++u) fprintf(file, "...comp%d=%d\n", (p * 7 + u) % 400, p % 5 + 1);
  }
  fprintf(file, "Components\n");
  unsigned seed = 12345;
  for (int c = 0; c < 400; ++c) {
    fprintf(file, ".comp%d\n..CurrentRevision=3\n..Revisions\n", c);
    for (int r = 1; r <= 3; ++r) {
      fprintf(file, "...%d\n....RefCount=%d\n....Files\n", r, r);
      seed = seed * 1103515245 + 12345;
      // The shift leaves 0 to 65535, so the int is never negative and the count lies between 50
      // and 649. The first seed step gives 3554416254, whose upper half is 54236; 54236 % 600 =
      // 236 makes 286 files. The fixed seed yields the same manifest in every run.
      int files = 50 + int(seed >> 16) % 600;
      for (int f = 0; f < files; ++f)
        fprintf(file, ".....%d=bin\\plugins\\module_%04d\\lib\\file_%06d.dll\n", f, c, f);
    }
  }
  fclose(file);
}

// Adds to the caller's totals, which must start at zero. The slots come from the section's chain
// of pools, the entries from iterating it; a subsection counts as an entry itself before its own
// contents are added. The section passed in first is not counted.
void CountSlots(Hive* section, size_t* entries, size_t* slots) {
  for (EntryPool* pool = section->table; pool; pool = pool->next) *slots += pool->slotCount;
  TableIter iter;
  HiveIterBegin(&iter, section);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    ++*entries;
    if (entry->kind == HIVE_SECTION) CountSlots(&entry->section, entries, slots);
  }
  HiveIterEnd(&iter);
}

void LoadLines() {
  FILE* file = fopen(manifestPath.c_str(), "r");
  char line[1024];
  // The generated lines are far shorter than the buffer, so each fgets returns one whole line; a
  // longer one would be split into two elements.
  while (fgets(line, sizeof line, file)) {
    manifestLines.emplace_back(line);
    manifestBytes += manifestLines.back().size();
  }
  fclose(file);
}

void PlainRead(benchmark::State& state) {
  char line[1024];
  for (auto _ : state) {
    FILE* file = fopen(manifestPath.c_str(), "r");
    size_t count = 0;
    while (fgets(line, sizeof line, file)) ++count;
    fclose(file);
    // Keeps the compiler from dropping the otherwise unused count.
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * manifestBytes));
}

void HiveReadManifest(benchmark::State& state) {
  for (auto _ : state) {
    Hive root;
    HiveCreate(&root);
    if (HiveRead(&root, manifestPath.c_str()) != 0) state.SkipWithError("read failed");
    // Freeing the tree is left out of the time but must happen in each iteration, or the trees
    // would pile up in memory.
    state.PauseTiming();
    HiveFree(&root);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * manifestBytes));
}

size_t ResidentBytes() {
  FILE* file = fopen("/proc/self/statm", "r");
  unsigned long size = 0, resident = 0;
  if (file) {
    if (fscanf(file, "%lu %lu", &size, &resident) != 2) resident = 0;
    fclose(file);
  }
  // statm counts in pages; the second field is the resident set. The result is 0 when the file
  // can't be read.
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

// The tree's memory after one read in a process that has read nothing yet:
// the bytes taken from the allocator (pools included, as they come from
// malloc on Linux) and the pages those bytes actually occupy.
void MeasureTreeMemory() {
  struct mallinfo2 before = mallinfo2();
  size_t residentBefore = ResidentBytes();
  Hive root;
  HiveCreate(&root);
  HiveRead(&root, manifestPath.c_str());
  struct mallinfo2 after = mallinfo2();
  // Adds the heap bytes in use and the bytes in separately mapped blocks, since large allocations
  // appear only in the latter. Converting to double before subtracting keeps a decrease from
  // wrapping round.
  double allocated = double(after.uordblks + after.hblkhd) - double(before.uordblks + before.hblkhd);
  double resident = double(ResidentBytes()) - double(residentBefore);
  size_t entries = 0, slots = 0;
  // Runs after both measurements, so the walk can't disturb them.
  CountSlots(&root, &entries, &slots);
  printf("tree: %zu entries in %zu slots; allocated %.1f MB (%.2f x file), resident %.1f MB (%.2f x file)\n",
         entries, slots, allocated / 1e6, allocated / double(manifestBytes), resident / 1e6,
         resident / double(manifestBytes));
  HiveFree(&root);
}

void PlainWrite(benchmark::State& state) {
  for (auto _ : state) {
    FILE* file = fopen(outputPath.c_str(), "w+");
    // The lines still carry their line feeds, so fputs reproduces the manifest unchanged.
    for (const std::string& line : manifestLines) fputs(line.c_str(), file);
    fclose(file);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * manifestBytes));
}

void HiveWriteManifest(benchmark::State& state) {
  Hive root;
  HiveCreate(&root);
  // The tree is built once before the loop, so only HiveWrite is timed.
  HiveRead(&root, manifestPath.c_str());
  for (auto _ : state) {
    if (HiveWrite(&root, outputPath.c_str()) != 0) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * manifestBytes));
  HiveFree(&root);
}

// The repetitions are what produce the median that RatioReporter looks for.
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(HiveReadManifest)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(HiveWriteManifest)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// Prints the usual table and keeps each benchmark's median time, so that the
// ratios to the plain loops can be given at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Keyed by the bare function name, without suffixes such as the repetition count, so main
      // can look it up. All four use milliseconds, so the unit cancels out in the ratios.
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  // A name prefix, not a directory; the process id keeps simultaneous runs apart.
  std::string dir = "/tmp/hive-bench-" + std::to_string(getpid());
  manifestPath = dir + ".manifest.hive";
  outputPath = dir + ".out.hive";
  GenerateManifest(manifestPath);
  LoadLines();
  printf("manifest: %zu lines, %.1f MB\n", manifestLines.size(), double(manifestBytes) / 1e6);
  // Must come before the benchmarks: memory freed by earlier reads could be reused, and the
  // resident size would then grow too little.
  MeasureTreeMemory();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& m = reporter.medians;
  // A benchmark filter may leave a median out, and m[...] would then insert 0 and spoil the ratio.
  if (m.count("PlainRead") && m.count("HiveReadManifest"))
    printf("HiveRead / plain read:   %.2f (goal at most 3)\n", m["HiveReadManifest"] / m["PlainRead"]);
  if (m.count("PlainWrite") && m.count("HiveWriteManifest"))
    printf("HiveWrite / plain write: %.2f (goal at most 2)\n", m["HiveWriteManifest"] / m["PlainWrite"]);
  remove(manifestPath.c_str());
  remove(outputPath.c_str());
  benchmark::Shutdown();
  return 0;
}
