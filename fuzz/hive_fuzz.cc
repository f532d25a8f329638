// The hive text format, read and written back: whatever the reader builds
// from any input, the writer writes, the written file reads back as the same
// tree, and a second turn gives the first file's bytes again (each turn
// reverses every pool's order, two restore it).

#include <string>

#include "fuzz_work.h"
#include "hive/hive_text.h"
#include "support/same_hive_tree.h"

namespace {

// Files that include lines of the inputs can reach: the input itself (a
// cycle), a small file with a section, one whose name begins with a dot,
// and a chain of eight files that include the next ten times each (ten
// million reads without a limit).
void LayOutIncludes() {
  fuzz::WriteBytes("in.hive", "", 0);
  const std::string part = "p=1\nP\n.q=2\n#include in.hive\n";
  fuzz::WriteBytes("part.hive", part.data(), part.size());
  fuzz::WriteBytes("dotted.hive", " .d=1\n", 6);
  for (int level = 0; level < 8; ++level) {
    std::string text = "b" + std::to_string(level) + "=1\n";
    for (int i = 0; level < 7 && i < 10; ++i)
      text += "#include b" + std::to_string(level + 1) + "\n";
    fuzz::WriteBytes("b" + std::to_string(level), text.data(), text.size());
  }
  std::filesystem::create_directory("out");
}

// Inputs whose include lines could name files beyond the working directory
// are left alone: what those hold is not the input's. A device that never
// ends is the one outside name allowed.
bool ReachesOut(std::string text) {
  if (text.find("#include") == std::string::npos) return false;
  for (size_t at; (at = text.find("/dev/zero")) != std::string::npos;) text.erase(at, 9);
  return text.find_first_of("/\\:") != std::string::npos;
}

// Writes tree to path; the property breaks when it can't.
void Write(Hive* tree, const char* path) {
  if (HiveWrite(tree, path) != 0) fuzz::Broken(std::string("the writer refused a tree: ") + path);
}

// Reads path into a new tree, which must read whole.
void ReadBack(Hive* tree, const char* path) {
  HiveCreate(tree);
  if (HiveRead(tree, path) != 0)
    fuzz::Broken(std::string("a written file did not read back: ") + path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool laidOut = (fuzz::WorkDir("hive"), LayOutIncludes(), true);
  (void)laidOut;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (ReachesOut(text)) return 0;
  fuzz::WriteBytes("in.hive", data, size);
  Hive first, second, third;
  HiveCreate(&first);
  HiveRead(&first, "in.hive");  // a failed read keeps what it read, which is written too
  Write(&first, "out/1.hive");
  ReadBack(&second, "out/1.hive");
  if (!support::SameTree(&second, &first, &second))
    fuzz::Broken("the written file reads as another tree");
  Write(&second, "out/2.hive");
  ReadBack(&third, "out/2.hive");
  Write(&third, "out/3.hive");
  if (fuzz::ReadBytes("out/3.hive") != fuzz::ReadBytes("out/1.hive"))
    fuzz::Broken("two turns did not give the first file's bytes back");
  HiveFree(&first);
  HiveFree(&second);
  HiveFree(&third);
  return 0;
}
