// A component script that takes its time, for interrupt tests: it marks that
// it has started, then waits until a file appears.
//
//   waitfile STARTED_FILE GO_FILE [SECONDS]
//
// Creates STARTED_FILE, then waits for GO_FILE to exist, at most SECONDS
// (default 60). Exit codes: 0 when GO_FILE appeared, 1 after the time limit,
// 2 for a wrong command line or a marker that cannot be written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: waitfile STARTED_FILE GO_FILE [SECONDS]\n");
    return 2;
  }
  double seconds = argc > 3 ? std::atof(argv[3]) : 60;
  FILE* marker = std::fopen(argv[1], "w");
  if (marker == nullptr) return 2;
  std::fclose(marker);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::error_code error;
  while (!std::filesystem::exists(argv[2], error)) {
    if (std::chrono::steady_clock::now() > deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
