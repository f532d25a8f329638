// removal_floor: the least physical work that removing a patch needs, the
// floor that removal_bench measures the tool against. For every backup
// archive (one per component) it copies each file that the archive restores
// once into the journal, decodes each member with libbz2 (a stored member is
// taken as it lies) and writes it as a new file beside its place (NAME.restored).
// Nothing else: no manifest, no records but the optional one line per
// component, no checks.
//
//   removal_floor [--threads N] [--flush-per-component] [--syncfs]
//                 INSTALL_DIR BACKUP_DIR JOURNAL_DIR
//
// Components are spread over N threads (default: the cores this process may
// use), each taking the next archive not yet taken. --flush-per-component
// appends a line per component to its thread's record file in the journal and
// flushes it durably (fsync, FlushFileBuffers), as a journal does once per
// component; --syncfs makes everything durable with one syncfs at the end
// (Linux only). Prints "components C files F seconds S threads T" and exits
// 0, or names what failed and exits 1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "floor_component.h"
#include "platform/cores.h"
#include "platform/durable.h"
#include "platform/files.h"

namespace {

struct FloorOptions {
  int threads = 0;
  bool flushPerComponent = false;
  bool syncfs = false;
  FloorPlaces places;
};

// What every thread shares: the archives, the next one to take, the totals
// and the first failure, after which no thread takes another.
struct FloorWork {
  std::vector<std::string> archives;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  FloorCount total;
  std::string failure;
};

bool ParseOptions(int argc, char** argv, FloorOptions* options) {
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      options->threads = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--flush-per-component") == 0) {
      options->flushPerComponent = true;
    } else if (strcmp(argv[i], "--syncfs") == 0) {
      options->syncfs = true;
    } else {
      dirs.push_back(argv[i]);
    }
  }
  if (dirs.size() != 3 || options->threads < 0) return false;
  options->places = {dirs[0], dirs[1], dirs[2]};
  if (options->threads == 0) options->threads = os::AvailableCores();
  return true;
}

// The backup archives, one per component, in name order.
std::string ListArchives(const std::string& backupDir, std::vector<std::string>* archives) {
  std::vector<os::DirEntry> entries;
  if (uint32_t error = os::ListDirectory(backupDir.c_str(), &entries)) {
    return "can't list " + backupDir + " (error " + std::to_string(error) + ")";
  }
  for (const os::DirEntry& entry : entries) {
    size_t n = entry.name.size();
    if (!entry.isDirectory && n > 4 && entry.name.compare(n - 4, 4, ".bak") == 0) {
      archives->push_back(entry.name);
    }
  }
  std::sort(archives->begin(), archives->end());
  return "";
}

// One thread: takes components until none is left or one failed.
void RunThread(const FloorOptions& options, int index, FloorWork* work) {
  os::StreamHandle records;
  std::string failure;
  if (options.flushPerComponent) {
    std::string path =
        options.places.journalDir + os::PathSeparator() + "RECORDS." + std::to_string(index);
    if (uint32_t error = os::StreamOpen(path.c_str(), "wb", &records)) {
      failure = "can't create " + path + " (error " + std::to_string(error) + ")";
    }
  }
  FloorCount count;
  while (failure.empty() && !work->failed) {
    size_t next = work->next++;
    if (next >= work->archives.size()) break;
    failure = RestoreComponent(options.places, work->archives[next], records.get(), &count);
  }
  std::lock_guard<std::mutex> hold(work->lock);
  work->total.files += count.files;
  work->total.bytes += count.bytes;
  if (!failure.empty() && work->failure.empty()) work->failure = failure;
  if (!failure.empty()) work->failed = true;
}

std::string RunFloor(const FloorOptions& options, FloorWork* work) {
  uint32_t error = os::MakeDirectory(options.places.journalDir.c_str());
  if (error != os::ERROR_NONE && error != os::ERROR_EXISTS) {
    return "can't make " + options.places.journalDir + " (error " + std::to_string(error) + ")";
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < options.threads; ++i) {
    threads.emplace_back(RunThread, std::cref(options), i, work);
  }
  for (std::thread& thread : threads) thread.join();
  if (!work->failure.empty() || !options.syncfs) return work->failure;
  error = os::SyncFileSystem(options.places.journalDir.c_str());
  return error ? "syncfs failed (error " + std::to_string(error) + ")" : "";
}

}  // namespace

int main(int argc, char** argv) {
  FloorOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr,
            "usage: removal_floor [--threads N] [--flush-per-component] [--syncfs] "
            "INSTALL_DIR BACKUP_DIR JOURNAL_DIR\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  FloorWork work;
  std::string failure = ListArchives(options.places.backupDir, &work.archives);
  if (failure.empty()) failure = RunFloor(options, &work);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!failure.empty()) {
    fprintf(stderr, "removal_floor: %s\n", failure.c_str());
    return 1;
  }
  printf("components %zu files %ld seconds %.3f threads %d\n", work.archives.size(),
         work.total.files, seconds, options.threads);
  return 0;
}
