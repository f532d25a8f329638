#include "log/progress.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/terminal.h"

namespace {

std::mutex progressLock;
bool shown = false;
size_t drawnLength = 0;  // characters of the line on the console now
std::atomic<uint64_t> bytesWritten{0};

// bytes in the largest unit that keeps it at least 1, with one decimal.
std::string Size(uint64_t bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) value /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

// Draws line over the one shown, padding with blanks where it is shorter:
// a console without escape sequences must not keep the old line's tail.
void Draw(const std::string& line) {
  std::string text = "\r" + line;
  if (line.size() < drawnLength) text += std::string(drawnLength - line.size(), ' ') + "\r" + line;
  fputs(text.c_str(), stderr);
  fflush(stderr);
  drawnLength = line.size();
}

}  // namespace

void ProgressStart() {
  std::lock_guard<std::mutex> hold(progressLock);
  shown = os::StandardErrorIsConsole();
}

void ProgressComponents(int done, int total, const char* component, bool checking) {
  std::lock_guard<std::mutex> hold(progressLock);
  if (!shown) return;
  char head[64];
  std::snprintf(head, sizeof head, "[%d/%d] components", done, total);
  const char* dot = os::StatusSeparator();
  std::string line = std::string(checking ? "checking " : "") + head + dot +
                     Size(bytesWritten.load()) + dot + (component ? component : "");
  Draw(line.substr(0, 79));
}

void ProgressBytes(uint64_t bytes) { bytesWritten += bytes; }

void ProgressWaiting(const char* service, int seconds) {
  std::lock_guard<std::mutex> hold(progressLock);
  if (!shown) return;
  char line[160];
  std::snprintf(line, sizeof line, "waiting for service `%s' to stop (%d s)",
                service ? service : "", seconds);
  Draw(std::string(line).substr(0, 79));
}

void ProgressClear() {
  std::lock_guard<std::mutex> hold(progressLock);
  if (!shown || drawnLength == 0) return;
  fputs(("\r" + std::string(drawnLength, ' ') + "\r").c_str(), stderr);
  fflush(stderr);
  drawnLength = 0;
}
