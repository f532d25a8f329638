// End-to-end speed of a removal run: the real quorvel removes a patch from a
// generated product, beside the least work that removal needs (copying the
// files it backs up and deletes with cp, decoding the archives it restores
// with bzip2 -dcs), measured in the same run.
//
//   removal_bench [COMPONENTS...]      default: 100 1000
//
// REMOVAL_BENCH_WRAP, when set, is put before the quorvel command (for
// example "perf record -g -o /tmp/removal.data") to look inside the run.
//
// Each component has 20 files of 10 KB in the installed revision 2 and a
// backup archive of revision 1 with 20 files of 10 KB; every other archive
// holds bzip2 members, the rest stored members. Prints one line per size and
// the scaling of the last size against the first.
#include <bzlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerComponent = 20;
constexpr size_t kFileSize = 10 * 1024;

// Incompressible bytes, as installed binaries mostly are.
std::string RandomBytes(uint64_t* state, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = char(*state >> (8 * k));
  }
  return bytes;
}

bool WriteBytes(const fs::path& path, const std::string& bytes, const char* mode = "wb") {
  FILE* file = fopen(path.c_str(), mode);
  if (file == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

std::string Compress(const std::string& data) {
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned int size = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                           static_cast<unsigned int>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

struct Product {
  fs::path root, inst, backup;
  uint64_t archiveBytes = 0;
};

// Lays out the installed revision 2, the archives of revision 1, the manifest,
// and all.bz2: every compressed member again as a bzip2 stream, for bzip2 -dcs.
bool Generate(int components, Product* product) {
  product->inst = product->root / "inst";
  product->backup = product->root / "backup";
  fs::create_directories(product->inst / "InstallOXR");
  fs::create_directories(product->backup);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::string manifest = "Product\n.InstallDir=" + product->inst.string() +
                         "\n.BackupDir=" + product->backup.string() +
                         "\n.Base=BASE\nPatches\n.BASE\n..Uses\n";
  std::string patch = ".PATCH\n..Uses\n", parts = "Components\n";
  FILE* bz = fopen((product->root / "all.bz2").c_str(), "wb");
  for (int c = 0; c < components; ++c) {
    std::string name = "c" + std::to_string(c);
    fs::create_directories(product->inst / name);
    manifest += "..." + name + "=1\n";
    patch += "..." + name + "=2\n";
    std::string files;
    std::vector<ArchiveSource> members;
    bool compressed = c % 2 == 0;
    for (int f = 0; f < kFilesPerComponent; ++f) {
      std::string rel = name + "/f" + std::to_string(f) + ".dat";
      if (!WriteBytes(product->inst / rel, RandomBytes(&state, kFileSize))) return false;
      files += "....." + std::to_string(f) + "=" + rel + "\n";
      members.push_back({rel, RandomBytes(&state, kFileSize),
                         compressed ? 0u : static_cast<uint32_t>(MEMBER_STORED), 0});
      if (compressed) {
        std::string stream = Compress(members.back().data);
        fwrite(stream.data(), 1, stream.size(), bz);
      }
    }
    parts += "." + name + "\n..CurrentRevision=2\n..Revisions\n...1\n....Files\n" + files +
             "...2\n....Files\n" + files;
    fs::path archive = product->backup / (name + "-1.bak");
    int err = 0;
    if (!ArchiveBuild(archive.c_str(), members, "", &err)) return false;
    product->archiveBytes += fs::file_size(archive);
  }
  fclose(bz);
  return WriteBytes(product->inst / ".manifest.hive", manifest + patch + parts);
}

double Seconds(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return seconds;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

struct Figures {
  double copy, decode, run;
};

Figures Measure(const Product& product, const fs::path& quorvel) {
  Figures figures{};
  fs::path scratch = product.root / "scratch";
  fs::create_directories(scratch);
  figures.copy =
      Seconds("cp -r " + Quote(product.inst) + " " + Quote(product.backup) + " " + Quote(scratch));
  figures.decode = Seconds("bzip2 -dcs " + Quote(product.root / "all.bz2") + " >/dev/null");
  fs::remove_all(scratch);
  fs::create_directories(product.root / "tmp");
  const char* wrap = getenv("REMOVAL_BENCH_WRAP");
  figures.run = Seconds("cd " + Quote(product.inst) + " && TMP=" + Quote(product.root / "tmp") +
                        " " + (wrap != nullptr ? wrap : "") + " " + Quote(quorvel) +
                        " -r PATCH -g " + Quote(product.root / "patch.log") + " >/dev/null");
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000};
  fs::path quorvel = fs::read_symlink("/proc/self/exe").parent_path() / "quorvel";
  std::vector<double> runs;
  for (int components : sizes) {
    char pattern[] = "/tmp/removal_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    Product product;
    product.root = pattern;
    if (!Generate(components, &product)) {
      fprintf(stderr, "cannot generate the product in %s\n", pattern);
      return 1;
    }
    Figures f = Measure(product, quorvel);
    double least = f.copy + f.decode;
    printf(
        "components %5d  files %6d  archives %6.1f MB  cp %6.2f s  bzip2 -dcs %6.2f s  "
        "run %6.2f s  run/least %.2f\n",
        components, components * kFilesPerComponent, product.archiveBytes / 1048576.0, f.copy,
        f.decode, f.run, f.run / least);
    runs.push_back(f.run);
    fs::remove_all(product.root);
  }
  if (runs.size() > 1) {
    printf("scaling: %dx the components took %.2fx as long\n", sizes.back() / sizes.front(),
           runs.back() / runs.front());
  }
  return 0;
}
