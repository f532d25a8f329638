// A removal that fails on a file system with little or no room left: its
// undo, and the next start, must still bring the installation back whole.
// The product is moved onto a small tmpfs of its own, so the disk is really
// full, and this binary runs only inside tests/sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/installation_state.h"
#include "support/removal_fixture.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using support::Describe;
using support::RemovalFixture;
using support::RunResult;

// "The removal failed and was rolled back: the installation is as it was."
constexpr int ROLLED_BACK = 5;
// "The removal did not start": nothing was changed.
constexpr int NOT_STARTED = 6;

// The product directory of a fixture (or another directory) moved onto a
// tmpfs of its own, left with about room bytes free by a filler file;
// unmounted with the object.
class SmallDisk {
 public:
  SmallDisk(const RemovalFixture& fixture, uintmax_t room)
      : SmallDisk(support::JoinPath(fixture.installation().root(), "product"), room) {}
  SmallDisk(const std::string& dir, uintmax_t room, const std::string& size = "2m")
      : product_(dir) {
    std::error_code ec;
    fs::create_directories(product_, ec);
    std::string laid = product_ + ".laid";
    fs::rename(product_, laid, ec);
    fs::create_directory(product_, ec);
    std::string mount =
        "mount -t tmpfs -o size=" + size + ",mode=0755 quorvel-full '" + product_ + "'";
    mounted_ = !ec && std::system(mount.c_str()) == 0;
    if (!mounted_) return;
    std::string copy = "cp -a '" + laid + "/.' '" + product_ + "/' && rm -rf '" + laid + "'";
    copied_ = std::system(copy.c_str()) == 0 && Fill(room);
  }
  ~SmallDisk() {
    if (mounted_) std::system(("umount '" + product_ + "'").c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ready() const { return mounted_ && copied_; }

 private:
  // Writes a filler that leaves room bytes free, to the page.
  bool Fill(uintmax_t room) {
    std::error_code ec;
    fs::space_info space = fs::space(product_, ec);
    if (ec || space.available < room) return false;
    std::ofstream filler(support::JoinPath(product_, "filler"), std::ios::binary);
    std::string block(4096, 'f');
    for (uintmax_t left = space.available - room; left >= block.size(); left -= block.size())
      filler.write(block.data(), std::streamsize(block.size()));
    filler.close();
    return true;
  }

  std::string product_;
  bool mounted_ = false;
  bool copied_ = false;
};

bool InSandbox() {
  const char* inside = std::getenv("QUORVEL_SANDBOX");
  return inside != nullptr && std::string(inside) == "inside";
}

// A failing removal with this much room left on the product's file system
// is rolled back with exit 5 and the tree as it was; the next start finds
// nothing to finish and leaves the tree alone. The space check before the
// run is told of ample room, so that the run meets the full disk itself;
// with one block left it is not, and says why it does not start.
TEST(FullDisk, ARollbackOnAFullDiskLeavesTheTreeAsBefore) {
  if (!InSandbox()) GTEST_FAIL() << "run this binary through tests/sandbox: it mounts";
  if (os::PathSeparator() == '\\') GTEST_SKIP() << "a small file system is mounted from Linux";
  // Written behind, a restored file that finds no room fails on a writer
  // while the run goes on; it must roll back all the same.
  for (auto writers : {RemovalFixture::ONE_WRITER, RemovalFixture::ALL_WRITERS})
    for (uintmax_t room : {4096, 8192, 16384, 65536}) {
      SCOPED_TRACE("room " + std::to_string(room) + (writers ? ", all writers" : ", one writer"));
      RemovalFixture fixture(true, writers);
      SmallDisk disk(fixture, room);
      ASSERT_TRUE(disk.ready());
      support::InstallationState before = fixture.State();
      bool full = room <= 4096;
      support::EnvAdditions unchecked = {{"QUORVEL_UNCHECKED_SPACE", "1"}};
      RunResult run = fixture.Remove(full ? support::EnvAdditions{} : unchecked);
      // With one block free the journal's first record (its run id) and the
      // lock record naming it can't both be written: the run does not start.
      EXPECT_EQ(run.exitCode, full ? NOT_STARTED : ROLLED_BACK) << Describe(run);
      if (full) {
        EXPECT_NE(run.out.find("Not enough space on the volume of `"), std::string::npos)
            << run.out;
      }
      EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
      RunResult next = fixture.List();
      EXPECT_EQ(next.exitCode, 0) << Describe(next);
      EXPECT_EQ(next.out.find("Finishing the rollback"), std::string::npos) << next.out;
      EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
    }
}

// Forty components whose removal restores five files of 20 KB over five of
// 1 KB each, with the installation alone on a 4 MB file system: the
// manifest, the journal and the backups lie on another. The restores fill
// the installation's volume part way; the undo must first let every write
// in flight end, then delete what the run wrote, which makes the room to put
// back what it took away. TMP lies on the small volume or on another.
class FullInstallationVolume {
 public:
  static constexpr int kComponents = 40, kFiles = 5;

  FullInstallationVolume(uintmax_t room, bool tmpOnTheVolume)
      : volume_(support::JoinPath(inst_.root(), "small")),
        app_(support::JoinPath(volume_, "app")),
        tmp_(tmpOnTheVolume ? support::JoinPath(volume_, "tmp") : inst_.tmpDir()) {
    std::string base = "Patches\n.BASE_1\n..Uses\n", patch = ".FIX_1\n..Uses\n";
    std::string components = "Components\n";
    for (int c = 1; c <= kComponents; ++c) {
      std::string name = "c" + std::to_string(c);
      base += "..." + name + "=1\n";
      patch += "..." + name + "=2\n";
      components += "." + name + "\n..CurrentRevision=2\n..Revisions\n...1\n....RefCount=1\n" +
                    "....Files\n";
      std::string installed = "...2\n....RefCount=1\n....Files\n";
      support::FileList restored;
      for (int f = 1; f <= kFiles; ++f) {
        std::string file = name + "/f" + std::to_string(f) + ".dat";
        components += "....." + std::to_string(f) + "=" + file + "\n";
        installed += "....." + std::to_string(f) + "=" + file + "\n";
        laid_.push_back({file, std::string(1024, char('a' + f))});
        restored.push_back({file, Bytes(20 * 1024, c * kFiles + f)});
      }
      components += installed;
      inst_.AddArchive(name, 1, restored, c % 2 == 0);
    }
    std::string text = "Product\n.InstallDir=" + app_ + "\n.BackupDir=" + inst_.backupDir() +
                       "\n.LongName=Sample Agent\n.Base=BASE_1\n" + base + patch + components;
    ready_ = support::WriteFile(inst_.manifestPath(), text) && Lay(room);
  }

  bool ready() const { return ready_ && disk_ && disk_->ready(); }
  support::TreeSnapshot Installed() const { return support::TreeSnapshot::Of(app_); }
  support::TreeSnapshot Product() const { return inst_.Snapshot(); }
  std::string Log() const { return inst_.Log(); }
  RunResult Run(const std::vector<std::string>& args) const {
    // The space check is told of ample room: the run fills the volume.
    return inst_.Run(args, {{"TMP", tmp_}, {"QUORVEL_UNCHECKED_SPACE", "1"}});
  }

 private:
  // Bytes that bzip2 can't shrink much, so that the restored files need
  // their room whatever the archive holds.
  static std::string Bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = char((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
  }

  // The installed files, then the volume moved under them with room left.
  bool Lay(uintmax_t room) {
    std::error_code ec;
    fs::create_directories(tmp_, ec);
    for (const auto& [file, bytes] : laid_) {
      if (!support::WriteFile(support::JoinPath(app_, file), bytes)) return false;
    }
    disk_ = std::make_unique<SmallDisk>(volume_, room, "4m");
    return !ec;
  }

  support::Installation inst_;
  std::string volume_, app_, tmp_;
  support::FileList laid_;
  std::unique_ptr<SmallDisk> disk_;
  bool ready_ = false;
};

// However much room the installation's volume has, a removal that fills it
// ends rolled back (exit 5) with the tree as before, and the next start has
// nothing to finish.
TEST(FullDisk, ARemovalThatFillsTheInstallationsVolumeIsUndoneWhole) {
  if (!InSandbox()) GTEST_FAIL() << "run this binary through tests/sandbox: it mounts";
  if (os::PathSeparator() == '\\') GTEST_SKIP() << "a small file system is mounted from Linux";
  for (bool tmpOnTheVolume : {false, true})
    for (uintmax_t room : {16u << 10, 300u << 10, 1248u << 10}) {
      SCOPED_TRACE("room " + std::to_string(room >> 10) + " KB, TMP " +
                   (tmpOnTheVolume ? "on the volume" : "elsewhere"));
      FullInstallationVolume volume(room, tmpOnTheVolume);
      ASSERT_TRUE(volume.ready());
      support::TreeSnapshot installed = volume.Installed(), product = volume.Product();
      RunResult run = volume.Run({"-r", "FIX_1"});
      EXPECT_EQ(run.exitCode, ROLLED_BACK) << Describe(run) << volume.Log();
      EXPECT_TRUE(support::SameTree(installed, volume.Installed()));
      EXPECT_TRUE(support::SameTree(product, volume.Product()));
      RunResult next = volume.Run({});
      EXPECT_EQ(next.exitCode, 0) << Describe(next);
      EXPECT_EQ(next.out.find("Finishing the rollback"), std::string::npos) << next.out;
      EXPECT_TRUE(support::SameTree(installed, volume.Installed()));
    }
}

// The patch restores a 4 MB file into an installation on a 2 MB file system
// whose backups lie elsewhere: the preview and the run give the same
// verdict, exit 6 with the volume, the bytes needed and the bytes free, and
// the run stops before the service or anything else was touched.
TEST(FullDisk, ARemovalThatCannotFitIsRefusedInThePreviewAndTheRun) {
  if (!InSandbox()) GTEST_FAIL() << "run this binary through tests/sandbox: it mounts";
  if (os::PathSeparator() == '\\') GTEST_SKIP() << "a small file system is mounted from Linux";
  support::Installation inst("space");
  support::LaySample(&inst);
  inst.AddArchive("agent", 1, {{"bin/agent.exe", std::string(4 << 20, 'a')}}, false);
  std::string laid = inst.installDir() + ".laid";
  fs::rename(inst.installDir(), laid);
  fs::create_directory(inst.installDir());
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=2m,mode=0755 quorvel-space '" + inst.installDir() +
                         "' && cp -a '" + laid + "/.' '" + inst.installDir() + "/'")
                            .c_str()),
            0);
  support::TreeSnapshot before = inst.Snapshot();
  for (bool preview : {true, false}) {
    SCOPED_TRACE(preview ? "preview" : "run");
    std::vector<std::string> args = {"-r", "FIX_7"};
    if (preview) args.insert(args.begin(), "-n");
    RunResult run = inst.Run(args);
    EXPECT_EQ(run.exitCode, NOT_STARTED) << Describe(run);
    size_t line = run.out.find("Not enough space on the volume of `" + inst.installDir() +
                               "': the removal needs ");
    EXPECT_NE(line, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" bytes are free; nothing was changed.\n", line), std::string::npos);
    EXPECT_EQ(run.out.find("would succeed"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Uninstalling"), std::string::npos) << run.out;
    EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
    EXPECT_TRUE(inst.TmpEntries().empty());
  }
  std::system(("umount '" + inst.installDir() + "'").c_str());
}

}  // namespace
