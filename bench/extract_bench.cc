// Extraction speed beside the system's own tools on the same bytes: a 200 MB
// archive of stored members against cp of that archive, and an archive of
// bzip2 members holding the same 200 MB against bzip2 -dcs of the same
// streams. The journal is not started. Prints the throughput ratios last.
//
//   extract_bench [--benchmark_repetitions=N] [DIR]   (DIR: where the files go, default /tmp)

#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/extraction.h"

namespace fs = std::filesystem;

namespace {

// Builds its inputs once, then times four benchmarks over them and compares them in pairs. Prepare
// makes the members in memory and has WriteArchive lay them out as two archives, each beside a
// file of its member data alone. RunTimed runs a shell command and Extract calls the library in
// this process; both hand their time to Record, which keeps the fastest run per key in
// bestSeconds. PrintRatio reads that map last, and main must set benchDir before anything calls
// Work.
constexpr size_t kMemberSize = 4 << 20;
constexpr int kMembers = 50;  // 200 MiB in all

std::string benchDir = "/tmp";
// Fastest time per key (cp, stored, bzip2, packed), kept across iterations and repetitions.
std::map<std::string, double> bestSeconds;

fs::path Work() { return fs::path(benchDir) / "quorvel-extract-bench"; }

// Text of varied words: it compresses about as well as program files do.
std::string MemberData(int index) {
  static const char* words[] = {"install ", "patch ",   "revision ", "component\n", "backup ",
                                "archive ", "member ",  "service ",  "0x7f3a ",     "dll\n",
                                "journal ", "restore ", "locked ",   "manifest ",   "\t"};
  std::string data;
  data.reserve(kMemberSize);
  // Seeding from the index gives each member its own text, the same in every run; the unsigned
  // arithmetic wraps modulo 2^32. Member 0 starts from 7, the first step gives 3429651764, and its
  // upper half 52332 % 15 = 12 picks "locked ".
  uint32_t x = uint32_t(index) * 2654435761u + 7;
  while (data.size() < kMemberSize) {
    x = x * 1103515245u + 12345u;
    data += words[(x >> 16) % 15];
    if ((x & 0xff) < 40) data += char('A' + (x >> 8) % 26);
  }
  // The last word may run past the end, and WriteArchive records exactly kMemberSize for each
  // member.
  data.resize(kMemberSize);
  return data;
}

std::string Compress(const std::string& data) {
  // The worst case of bzip2 is 1% growth plus 600 bytes, so 4194304 bytes get a buffer of 4236847.
  // length goes in as that capacity and comes back as the size used.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned int length = unsigned(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                               unsigned(data.size()), 9, 0, 0) != BZ_OK) {
    fprintf(stderr, "compression failed\n");
    exit(1);
  }
  out.resize(length);
  return out;
}

// Writes the archive of the members, stored or compressed, and the member
// data region alone (the raw bytes, or the concatenated bzip2 streams).
void WriteArchive(const fs::path& path, const fs::path& dataOnly,
                  const std::vector<std::string>& payloads, uint32_t flags) {
  int err = 0;
  Archive* archive = ArchiveOpen(path.string().c_str(), ARCHIVE_CREATE, 0, &err);
  FILE* data = fopen(dataOnly.string().c_str(), "wb");
  if (!archive || !data) exit(1);
  // Counts from the first byte of the first member. An int32_t is wide enough: 50 stored members
  // of 4 MiB end at 209715200.
  int32_t offset = 0;
  for (int i = 0; i < kMembers; i++) {
    const std::string& bytes = payloads[size_t(i)];
    os::StreamWrite(archive->file, bytes.data(), bytes.size());
    fwrite(bytes.data(), 1, bytes.size(), data);
    std::string name = "dir" + std::to_string(i % 5) + "/member" + std::to_string(i) + ".bin";
    // The entry takes the unpacked size for bzip2 members too, while offset moves on by the bytes
    // actually written.
    ArchiveAddEntry(&archive->members, name.c_str(), int32_t(kMemberSize), 0, offset, flags);
    offset += int32_t(bytes.size());
  }
  fclose(data);
  if (!ArchiveClose(archive, 1, &err)) exit(1);
}

void Prepare() {
  fs::remove_all(Work());
  fs::create_directories(Work());
  std::vector<std::string> plain(kMembers), packed(kMembers);
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0, and without a worker every member would stay empty.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; t++) {
    workers.emplace_back([&, t] {
      // Thread t takes every threads-th member from t on: with 8 threads, thread 3 makes 3, 11,
      // 19, 27, 35 and 43. No two threads touch the same element and the vectors already have
      // their full size, so no lock is needed.
      for (int i = int(t); i < kMembers; i += int(threads)) {
        plain[size_t(i)] = MemberData(i);
        packed[size_t(i)] = Compress(plain[size_t(i)]);
      }
    });
  }
  for (auto& w : workers) w.join();
  WriteArchive(Work() / "stored.bak", Work() / "stored.raw", plain, MEMBER_STORED);
  WriteArchive(Work() / "packed.bak", Work() / "packed.bz2", packed, 0);
}

void Record(benchmark::State& state, const char* key, double seconds, uint64_t bytes) {
  // The benchmarks are registered with UseManualTime, so the library counts this value and not the
  // time around the loop body.
  state.SetIterationTime(seconds);
  auto it = bestSeconds.find(key);
  if (it == bestSeconds.end() || seconds < it->second) bestSeconds[key] = seconds;
  state.counters["bytes_per_second"] =
      benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunTimed(benchmark::State& state, const char* key, const std::string& command) {
  for (auto _ : state) {
    // Clearing the directory stays outside the measured span. It must exist again before the
    // command, since both commands write into it.
    fs::remove_all(Work() / "out");
    fs::create_directories(Work() / "out");
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("command failed");
    Record(state, key, Seconds(start), uint64_t(kMemberSize) * kMembers);
  }
}

void Extract(benchmark::State& state, const char* key, const char* archive) {
  std::string path = (Work() / archive).string();
  std::string dest = (Work() / "out").string();
  for (auto _ : state) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    auto start = std::chrono::steady_clock::now();
    if (!ExtractArchive(path.c_str(), dest.c_str())) state.SkipWithError("extraction failed");
    // Counts unpacked bytes for both archives, so the rates compare directly with those of
    // RunTimed.
    Record(state, key, Seconds(start), uint64_t(kMemberSize) * kMembers);
  }
}

void BM_CopyWithCp(benchmark::State& state) {
  RunTimed(state, "cp", "cp " + (Work() / "stored.bak").string() + " " + (Work() / "out").string());
}

void BM_ExtractStored(benchmark::State& state) { Extract(state, "stored", "stored.bak"); }

void BM_DecompressWithBzip2(benchmark::State& state) {
  RunTimed(state, "bzip2",
           "bzip2 -dcs " + (Work() / "packed.bz2").string() + " > " +
               (Work() / "out" / "packed.out").string());
}

void BM_ExtractBzip2(benchmark::State& state) { Extract(state, "packed", "packed.bak"); }

BENCHMARK(BM_CopyWithCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExtractStored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecompressWithBzip2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExtractBzip2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void PrintRatio(const char* what, const char* ours, const char* theirs, double goal) {
  if (!bestSeconds.count(ours) || !bestSeconds.count(theirs)) return;
  // Both sides count as the same amount of data, so the throughput ratio is the inverse ratio of
  // times: 0.20 s for theirs and 0.25 s for ours give 0.800.
  double ratio = bestSeconds[theirs] / bestSeconds[ours];
  printf("%-40s %.3f (goal %.2f, best of runs: %.3f s against %.3f s)\n", what, ratio, goal,
         bestSeconds[ours], bestSeconds[theirs]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken its own flags out of argv, so what remains first is DIR.
  if (argc > 1) benchDir = argv[1];
  Prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio("stored extraction / cp throughput", "stored", "cp", 0.8);
  PrintRatio("bzip2 extraction / bzip2 -dcs throughput", "packed", "bzip2", 0.95);
  fs::remove_all(Work());
  return 0;
}
