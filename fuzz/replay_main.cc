// Replays fuzz inputs through a target as an ordinary program: every file of
// each directory named on the command line, in name order, once. Exits 0
// when all went through; a broken property ends the process before.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_work.h"

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
      // Absolute: the targets change the current directory.
      if (entry.is_regular_file()) inputs.push_back(std::filesystem::absolute(entry.path()));
    if (error) {
      fprintf(stderr, "cannot list %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const std::filesystem::path& input : inputs) {
    std::string bytes = fuzz::ReadBytes(input);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  printf("replayed %zu inputs\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
