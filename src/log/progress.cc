#include "log/progress.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/size_text.h"
#include "platform/terminal.h"

namespace {

// Sizes as this text shows them.
std::string SizeOf(uint64_t bytes) { return os::SizeText(bytes, "B"); }

std::mutex progressLock;
bool shown = false;
size_t drawnLength = 0;  // characters of the line on the console now
std::atomic<uint64_t> bytesWritten{0};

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
                     SizeOf(bytesWritten.load()) + dot + (component ? component : "");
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
