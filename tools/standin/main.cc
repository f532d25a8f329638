/*
 * Holds a named event as a product's lock until something asks it to stop. The command line leads
 * either straight to RunStandin or to RunStandinService, which comes back to RunStandin with a
 * stop flag and a callback. The loop there looks at the event, the flag and the stop file in turn,
 * and the marker file records start and stop for an observer.
 */
#include <cstdio>
#include <string>

#include "platform/events.h"
#include "standin.h"

namespace {

// Only the event is waited on, so this limit decides how soon the manager's flag and the stop file
// are noticed.
constexpr uint32_t kLookEveryMs = 100;

void Mark(const std::string& marker, const char* what) {
  if (marker.empty()) return;
  FILE* file = fopen(marker.c_str(), "a");
  if (!file) return;
  fprintf(file, "%s\n", what);
  fclose(file);
}

bool StopFileExists(const std::string& path) {
  if (path.empty()) return false;
  FILE* file = fopen(path.c_str(), "r");
  if (file) fclose(file);
  return file != nullptr;
}

// A value option given last is refused, but a value is taken as it stands: "--lock --service"
// names the lock "--service".
bool ParseOptions(int argc, char** argv, StandinOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--ignore-stop") options->ignoreStop = true;
    else if (arg == "--lock" && hasValue) options->lock = argv[++i];
    else if (arg == "--service" && hasValue) options->service = argv[++i];
    else if (arg == "--marker" && hasValue) options->marker = argv[++i];
    else if (arg == "--stop-file" && hasValue) options->stopFile = argv[++i];
    else return false;
  }
  return !options->lock.empty();
}

}  // namespace

int RunStandin(const StandinOptions& options, const std::atomic<bool>* managerStop,
               void (*onRunning)()) {
  os::NamedEvent lock;
  std::string name = "Global\\" + options.lock;
  uint32_t error = os::CreateNamedEvent(name.c_str(), &lock);
  if (error != 0) {
    fprintf(stderr, "standin: cannot hold the lock %s: error %u\n", name.c_str(),
            static_cast<unsigned>(error));
    return 3;
  }
  Mark(options.marker, "start");
  if (onRunning) onRunning();
  for (;;) {
    bool signalled = false;
    if (os::WaitNamedEvent(lock, kLookEveryMs, &signalled) != 0) break;
    bool asked = signalled || (managerStop && *managerStop);
    if (asked && !options.ignoreStop) break;
    if (StopFileExists(options.stopFile)) break;
  }
  // Closed before "stop" is written, so whoever reads that line finds this process's hold already
  // given up.
  lock.Close();
  Mark(options.marker, "stop");
  return 0;
}

int main(int argc, char** argv) {
  StandinOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr,
            "usage: standin --lock NAME [--service SERVICE] [--ignore-stop] [--marker FILE]"
            " [--stop-file FILE]\n");
    return 2;
  }
  if (!options.service.empty()) return RunStandinService(options);
  return RunStandin(options, nullptr, nullptr);
}
