#include "interleaved_runs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The floor on product: the installation, the backups, and a journal of its
// own beside them.
std::vector<std::string> FloorCommand(const Product& product, const Target& target,
                                      const Subject& subject) {
  std::vector<std::string> command = target.launcher;
  command.push_back(target.floor.string());
  command.insert(command.end(), subject.floorOptions.begin(), subject.floorOptions.end());
  for (const fs::path& dir : {product.inst, product.backup, product.root / "journal"}) {
    command.push_back(FormPath(dir, target.form));
  }
  return command;
}

// The timed command: taskset for the subject's cpus, then for the tool
// REMOVAL_BENCH_WRAP through sh -c 'exec ...', so that its shell words work
// and a wrapper that execs (nice, perf) leaves the tool the process waited for.
std::vector<std::string> TimedCommand(const Product& product, const Target& target,
                                      const Subject& subject) {
  std::vector<std::string> command;
  if (!subject.cpus.empty()) command = {"taskset", "-c", subject.cpus};
  const char* wrap = getenv("REMOVAL_BENCH_WRAP");
  if (subject.tool && wrap != nullptr && *wrap != '\0') {
    command.insert(command.end(), {"sh", "-c", std::string("exec ") + wrap + " \"$@\"", "sh"});
  }
  Target tool = target;
  if (!subject.quorvel.empty()) tool.quorvel = subject.quorvel;
  if (subject.console && !target.consoleLauncher.empty()) tool.launcher = target.consoleLauncher;
  std::vector<std::string> program =
      subject.tool ? QuorvelCommand(product, tool) : FloorCommand(product, target, subject);
  command.insert(command.end(), program.begin(), program.end());
  return command;
}

// Seconds until the lock beside the manifest in inst is free: the tool's
// detached child holds it until the journal and the run's directory are
// gone, and the copy must not be removed under it.
double AwaitLockFree(const fs::path& inst) {
  auto start = std::chrono::steady_clock::now();
  int fd = open((inst / ".manifest.hive.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The Windows run's install log, on drive C: of the launcher's Wine prefix.
constexpr const char* kWineLog = "C:\\removal_bench_patch.log";

std::filesystem::path WineLogOnLinux() {
  return fs::path(QUORVEL_SOURCE_DIR) / "build" / "wine" / "prefix" / "drive_c" /
         "removal_bench_patch.log";
}

bool MeasureOne(const Product& product, const Target& target, const Subject& subject,
                Measurement* measurement) {
  Product copy;
  bool ok = !Interrupted() && CopyProduct(product, target.form, &copy);
  if (ok) {
    measurement->load = LoadAverage();
    measurement->usage =
        Spawn(TimedCommand(copy, target, subject), copy.inst, copy.root / "tmp", subject.console);
    if (subject.tool) measurement->after = AwaitLockFree(copy.inst);
    ok = measurement->usage.ok;
  }
  if (!copy.root.empty()) fs::remove_all(copy.root);
  if (target.form == PathForm::kWine) fs::remove(WineLogOnLinux());
  return ok;
}

}  // namespace

std::vector<std::string> QuorvelCommand(const Product& product, const Target& target) {
  std::vector<std::string> command = target.launcher;
  // Wine shows its drive Z:, where the product lies, as writable by everyone,
  // so the run would refuse it: the run takes that at the administrator's
  // word, as the Windows tests on Z: do, and writes its log on drive C:, as
  // an installation under C:\Program Files would; on Z: the log would be
  // refused, and its lines would all go to standard error.
  bool wine = target.form == PathForm::kWine;
  std::string log = wine ? kWineLog : FormPath(product.root / "patch.log", target.form);
  command.insert(command.end(), {target.quorvel.string(), "-r", "PATCH", "-g", log});
  if (wine) command.push_back("-u");
  return command;
}

bool MeasureInterleaved(const Product& product, const Target& target,
                        const std::vector<Subject>& subjects, int repeat,
                        std::vector<std::vector<Measurement>>* results) {
  // One empty row per subject replaces earlier results. After a return of false the rows may
  // differ in length.
  results->assign(subjects.size(), {});
  for (int round = 0; round < repeat; ++round) {
    for (size_t s = 0; s < subjects.size(); ++s) {
      Measurement measurement;
      if (!MeasureOne(product, target, subjects[s], &measurement)) return false;
      (*results)[s].push_back(measurement);
      fprintf(stderr, "  round %d: %-46s %7.2f s (load %.1f)\n", round + 1,
              subjects[s].label.c_str(), measurement.usage.seconds, measurement.load);
    }
  }
  return true;
}
