#include "log/progress.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/size_text.h"
#include "platform/terminal.h"

namespace {

// Sizes as this text shows them.
std::string SizeOf(uint64_t bytes) { return os::SizeText(bytes, "B"); }

// A console redraws slowly (Wine's took longer to draw a line per file than
// to remove the files), and nobody reads more than ten lines a second.
constexpr auto DRAW_INTERVAL = std::chrono::milliseconds(100);

std::mutex progressLock;
bool shown = false;
int columns = 80;
size_t drawnLength = 0;  // characters of the line on the console now
std::chrono::steady_clock::time_point lastDrawn;
std::atomic<uint64_t> bytesWritten{0};

// The characters of line (UTF-8) that fit before the console's last column,
// where a console would wrap; *count receives how many they are.
std::string Fitting(const std::string& line, size_t* count) {
  size_t room = columns > 1 ? size_t(columns - 1) : 1;
  size_t characters = 0, end = 0;
  for (; end < line.size(); ++end) {
    bool starts = (static_cast<unsigned char>(line[end]) & 0xC0) != 0x80;
    if (starts && characters == room) break;
    if (starts) ++characters;
  }
  *count = characters;
  return line.substr(0, end);
}

// Draws line over the one shown, padding with blanks where it is shorter:
// a console without escape sequences must not keep the old line's tail.
void Draw(const std::string& full) {
  size_t length = 0;
  std::string line = Fitting(full, &length);
  // The lines written before it come first.
  fflush(stdout);
  std::string text = "\r" + line;
  if (length < drawnLength) text += std::string(drawnLength - length, ' ') + "\r" + line;
  // One write per draw: handed over a character at a time, Wine's console
  // took longer to show the line than the removal took to do its work.
  os::WriteStandardError(text);
  drawnLength = length;
  lastDrawn = std::chrono::steady_clock::now();
}

// True when the line was drawn less than an interval ago.
// A line cleared for a message is not drawn again sooner either.
bool TooSoon() { return std::chrono::steady_clock::now() - lastDrawn < DRAW_INTERVAL; }

}  // namespace

void ProgressStart() {
  std::lock_guard<std::mutex> hold(progressLock);
  shown = os::StandardErrorIsConsole();
  if (shown) columns = os::ConsoleColumns();
}

void ProgressComponents(int done, int total, const char* component, bool checking) {
  std::lock_guard<std::mutex> hold(progressLock);
  // A pass's first and last step are always shown.
  if (!shown || (TooSoon() && done != 1 && done != total)) return;
  char head[64];
  std::snprintf(head, sizeof head, "[%d/%d] components", done, total);
  const char* dot = os::StatusSeparator();
  std::string line = std::string(checking ? "checking " : "") + head + dot +
                     SizeOf(bytesWritten.load()) + dot + (component ? component : "");
  Draw(line);
}

void ProgressBytes(uint64_t bytes) { bytesWritten += bytes; }

void ProgressWaiting(const char* service, int seconds) {
  std::lock_guard<std::mutex> hold(progressLock);
  if (!shown || TooSoon()) return;
  char line[160];
  std::snprintf(line, sizeof line, "waiting for service `%s' to stop (%d s)",
                service ? service : "", seconds);
  Draw(line);
}

void ProgressClear() {
  std::lock_guard<std::mutex> hold(progressLock);
  if (!shown || drawnLength == 0) return;
  os::WriteStandardError("\r" + std::string(drawnLength, ' ') + "\r");
  drawnLength = 0;
}
