// Recording 200 files of 1 MB in the journal (each one copied into the
// journal's backup tree), beside cp copying the same files in the same run.
// Both read from the page cache and write into it; the figure to watch is the
// ratio of the two throughputs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/files.h"

namespace {

constexpr int FILE_COUNT = 200;
constexpr size_t FILE_SIZE = 1 << 20;

std::string root;
std::vector<std::string> files;

void MakeFiles() {
  char pattern[] = "/tmp/journal-bench-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  root = pattern;
  os::MakeDirectory((root + "/inst").c_str());
  std::mt19937_64 random(7);
  std::vector<uint64_t> words(FILE_SIZE / sizeof(uint64_t));
  for (int i = 0; i < FILE_COUNT; ++i) {
    for (uint64_t& word : words) word = random();
    files.push_back(root + "/inst/component-" + std::to_string(i) + ".dll");
    FILE* file = fopen(files.back().c_str(), "wb");
    if (!file || fwrite(words.data(), 1, FILE_SIZE, file) != FILE_SIZE || fclose(file) != 0) abort();
  }
}

void BM_JournalRemember(benchmark::State& state) {
  std::string run = root + "/run";
  for (auto _ : state) {
    state.PauseTiming();
    os::RemoveTree(run.c_str());
    os::MakeDirectory(run.c_str());
    if (!JournalStart(run.c_str())) abort();
    state.ResumeTiming();
    for (const std::string& file : files) {
      if (!JournalRemember(file.c_str())) abort();
    }
    state.PauseTiming();
    JournalFinalize(COMMIT);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * FILE_COUNT * FILE_SIZE);
}

void BM_Cp(benchmark::State& state) {
  std::string target = root + "/cp";
  std::string command = "cp -r '" + root + "/inst' '" + target + "'";
  for (auto _ : state) {
    state.PauseTiming();
    os::RemoveTree(target.c_str());
    state.ResumeTiming();
    if (system(command.c_str()) != 0) abort();
  }
  state.SetBytesProcessed(state.iterations() * FILE_COUNT * FILE_SIZE);
}

BENCHMARK(BM_JournalRemember)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  MakeFiles();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  os::RemoveTree(root.c_str());
  return 0;
}
