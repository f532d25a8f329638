#include "front/install_log.h"

#include "front/outside_file.h"
#include "front/run_result.h"
#include "front/run_settings.h"
#include "log/log.h"
#include "platform/files.h"

namespace {

os::Stream* logFile = nullptr;

void ReportRefusedLog(const char* path) {
  LogPrint("The install log `%s' is a link or no regular file; going on without it.\n", path);
}

}  // namespace

bool OpenInstallLog(const char* path, os::Stream** log) {
  std::string refusal = OutsideFileRefusal(path);
  if (!refusal.empty()) {
    LogPrint(
        "Not writing the install log `%s', since others could change it: %s; going on "
        "without it.\n",
        path, refusal.c_str());
    return false;
  }
  uint32_t error = os::StreamOpenLog(path, log);
  if (error == os::ERROR_NOT_A_FILE) ReportRefusedLog(path);
  return error == 0;
}

void StartInstallLog() {
  if (!Settings.Preview && OpenInstallLog(Settings.LogPath, &logFile)) {
    LogSetStream(logFile);
    RunResultNoteLog(InstallLogPathText());
  }
}

bool InstallLogIsOpen() { return logFile != nullptr; }

std::string InstallLogPathText() {
  std::string absolute;
  if (os::AbsolutePath(Settings.LogPath, &absolute) != os::ERROR_NONE) return Settings.LogPath;
  return absolute;
}

void RemovalRunLogEnd(int exitCode) {
  if (logFile == nullptr) return;
  LogWrite("Exit code %d: %s.\n", exitCode & 0xFF, ExitMeaning(exitCode));
}

void CloseInstallLog() {
  if (logFile == nullptr) return;
  LogPopTag();
  // Detached before it is closed, so that no line goes to a closed file.
  LogSetStream(nullptr);
  os::StreamClose(logFile);
  logFile = nullptr;
}
