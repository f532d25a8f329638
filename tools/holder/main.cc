// holder: holds a file the way a running program does, for tests.
//
//   holder [--ready FILE] [--stop FILE] [--timeout SECONDS] MODE [TARGET]
//
//   MODE open TARGET   open with share mode 0 (Windows; on Linux a plain open)
//   MODE load TARGET   loaded as a module (LoadLibraryA; on Linux mapped
//                      executable, as a library is)
//   MODE map TARGET    mapped into memory read-only
//   MODE run           holds only its own executable: run a copy of holder
//                      placed where the running program should be
//   MODE lock TARGET   takes the exclusive lock on TARGET that a quorvel run
//                      takes on its lock record, leaving its content alone
//
// Once it holds the file it writes its process id to the --ready file. It
// ends when the --stop file appears or, without --stop, when its standard
// input closes; in any case after --timeout seconds (default 300), so that a
// failed test leaves no holder behind. Exit code 0 after holding, 1 when the
// file can't be held, 2 for a wrong command line.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hold.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace {

struct Options {
  std::string ready, stop, mode, target;
  double timeoutSeconds = 300;
};

int Usage() {
  fprintf(stderr,
          "usage: holder [--ready FILE] [--stop FILE] [--timeout SECONDS] MODE [TARGET]\n"
          "  MODE open|load|map|lock TARGET, or run (holds its own executable)\n");
  return 2;
}

bool Parse(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
    std::string name = argv[i];
    if (name == "--ready") {
      options->ready = argv[i + 1];
    } else if (name == "--stop") {
      options->stop = argv[i + 1];
    } else if (name == "--timeout") {
      options->timeoutSeconds = atof(argv[i + 1]);
    } else {
      return false;
    }
  }
  if (i >= argc) return false;
  options->mode = argv[i++];
  if (options->mode != "run") {
    if (i >= argc) return false;
    options->target = argv[i++];
  }
  return i == argc;
}

bool Exists(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file) fclose(file);
  return file != nullptr;
}

// Written under another name and renamed, so that a test never reads a
// half-written id.
bool WriteReady(const std::string& path) {
  std::string partial = path + ".partial";
  FILE* file = fopen(partial.c_str(), "w");
  if (!file) return false;
  fprintf(file, "%u\n", os::CurrentProcessId());
  bool ok = fclose(file) == 0;
  return ok && rename(partial.c_str(), path.c_str()) == 0;
}

void WaitForStop(const Options& options) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(long(options.timeoutSeconds * 1000));
  if (options.stop.empty()) {
    std::thread([] {
      while (fgetc(stdin) != EOF) {
      }
      exit(0);
    }).detach();
  }
  while (std::chrono::steady_clock::now() < deadline) {
    if (!options.stop.empty() && Exists(options.stop)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) return Usage();
  std::string error;
  if (options.mode == "lock") {
    uint32_t failed = os::LockFileExclusive(options.target.c_str());
    if (failed != 0) error = "can't lock " + options.target + ": error " + std::to_string(failed);
  } else if (options.mode != "run") {
    if (!HoldFile(options.mode, options.target, &error) && error.empty()) error = "can't hold it";
  }
  if (!error.empty()) {
    fprintf(stderr, "holder: %s\n", error.c_str());
    return 1;
  }
  if (!options.ready.empty() && !WriteReady(options.ready)) {
    fprintf(stderr, "holder: can't write %s\n", options.ready.c_str());
    return 1;
  }
  WaitForStop(options);
  return 0;
}
