// mkbak: builds a backup archive from files, for tests and the demo.
//
//   mkbak OUT.bak [-c COMMENT] [-s | -z] [-k] [-x EXTRA] [-S SIZE] NAME=FILE ...
//
//   -c COMMENT  the archive's comment (below 256 bytes)
//   -s          the members that follow are stored unchanged
//   -z          the members that follow are bzip2 streams (the default)
//   -k          the next member carries the skip flag (left out of
//               whole-archive extraction)
//   -x EXTRA    the next member's extra number (default 0)
//   -S SIZE     the size the next member's entry records, whatever its data
//               (default: the data's length), for archives that lie
//   NAME=FILE   a member named NAME (its path inside the archive, relative
//               or absolute, '/' or '\' separated) holding FILE's bytes;
//               "NAME=" makes an empty member, so "SHELL=" gives a SHELL member
//
// Exit code 0 when the archive was written, 1 when a file could not be read
// or the archive not written (nothing is left behind), 2 for a wrong command
// line.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_builder.h"

namespace {

const char kUsage[] =
    "usage: mkbak OUT.bak [-c COMMENT] [-s | -z] [-k] [-x EXTRA] [-S SIZE] NAME=FILE ...\n"
    "  -c COMMENT  the archive's comment (below 256 bytes)\n"
    "  -s          the members that follow are stored unchanged\n"
    "  -z          the members that follow are bzip2 streams (the default)\n"
    "  -k          the next member carries the skip flag\n"
    "  -x EXTRA    the next member's extra number\n"
    "  -S SIZE     the size the next member's entry records\n"
    "  NAME=FILE   a member NAME with FILE's bytes; NAME= makes an empty member\n";

int Usage(const char* problem) {
  fprintf(stderr, "mkbak: %s\n%s", problem, kUsage);
  return 2;
}

// Reads the whole file; false with errno when it cannot.
bool ReadWholeFile(const char* path, std::string* bytes) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  char piece[65536];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, file)) > 0) bytes->append(piece, n);
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

struct CommandLine {
  const char* out = nullptr;
  std::string comment;
  std::vector<ArchiveSource> members;
};

// Parses the options and members; 0, or the exit code to stop with.
int Parse(int argc, char** argv, CommandLine* line) {
  if (argc < 2 || argv[1][0] == '-') return Usage("the first argument names the archive");
  line->out = argv[1];
  uint32_t kind = 0, skip = 0;
  int32_t extra = 0;
  int64_t recorded = -1;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    bool takesValue = arg == "-c" || arg == "-x" || arg == "-S";
    if (takesValue && i + 1 >= argc) return Usage("an option lacks its value");
    if (arg == "-c") {
      line->comment = argv[++i];
    } else if (arg == "-x") {
      extra = int32_t(strtol(argv[++i], nullptr, 0));
    } else if (arg == "-S") {
      recorded = strtoll(argv[++i], nullptr, 0);
    } else if (arg == "-s" || arg == "-z") {
      kind = arg == "-s" ? MEMBER_STORED : 0;
    } else if (arg == "-k") {
      skip = MEMBER_SKIP;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0) return Usage(("not NAME=FILE: " + arg).c_str());
      ArchiveSource member{arg.substr(0, eq), "", kind | skip, extra, recorded};
      std::string file = arg.substr(eq + 1);
      if (!file.empty() && !ReadWholeFile(file.c_str(), &member.data)) {
        fprintf(stderr, "mkbak: can't read %s: %s\n", file.c_str(), strerror(errno));
        return 1;
      }
      line->members.push_back(std::move(member));
      skip = 0;
      extra = 0;
      recorded = -1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  int stop = Parse(argc, argv, &line);
  if (stop != 0) return stop;
  int err = 0;
  if (!ArchiveBuild(line.out, line.members, line.comment, &err)) {
    fprintf(stderr, "mkbak: can't write %s: error %d: %s\n", line.out, err, strerror(err));
    return 1;
  }
  return 0;
}
