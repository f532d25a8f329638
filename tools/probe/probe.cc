// A stand-in for a component script: appends one record of how it was run to
// a file and exits with the code it is told, so tests can check the working
// directory and the arguments a started program really saw.
//
//   probe [RECORD_FILE] ARGS...
//
// The record file is $QUORVEL_PROBE_FILE when that is set, else the first
// argument. An argument "exit=N" makes the exit code N. The record is
//   run
//   cwd <working directory>
//   arg <argument>        (one line per argument after the record file)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  int first = 1;
  const char* record = std::getenv("QUORVEL_PROBE_FILE");
  if (record == nullptr || *record == '\0') {
    if (argc < 2) {
      std::fprintf(stderr, "usage: probe RECORD_FILE [ARGS...]\n");
      return 2;
    }
    record = argv[1];
    first = 2;
  }
  FILE* out = std::fopen(record, "a");
  if (out == nullptr) {
    std::perror(record);
    return 2;
  }
  std::fprintf(out, "run\ncwd %s\n", std::filesystem::current_path().string().c_str());
  int code = 0;
  for (int i = first; i < argc; ++i) {
    std::fprintf(out, "arg %s\n", argv[i]);
    if (std::strncmp(argv[i], "exit=", 5) == 0) code = std::atoi(argv[i] + 5);
  }
  std::fclose(out);
  return code;
}
