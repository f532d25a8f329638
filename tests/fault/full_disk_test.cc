// A removal that fails on a file system with little or no room left: its
// undo, and the next start, must still bring the installation back whole.
// The product is moved onto a small tmpfs of its own, so the disk is really
// full, and this binary runs only inside tests/sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/installation_state.h"
#include "support/removal_fixture.h"

namespace {

namespace fs = std::filesystem;
using support::Describe;
using support::RemovalFixture;
using support::RunResult;

// "The removal did not start": nothing was changed.
constexpr int NOT_STARTED = 6;

// The product directory of a fixture moved onto a tmpfs of its own, left
// with about room bytes free by a filler file; unmounted with the object.
class SmallDisk {
 public:
  SmallDisk(const RemovalFixture& fixture, uintmax_t room)
      : product_(support::JoinPath(fixture.installation().root(), "product")) {
    std::string laid = product_ + ".laid";
    std::error_code ec;
    fs::rename(product_, laid, ec);
    fs::create_directory(product_, ec);
    std::string mount = "mount -t tmpfs -o size=2m,mode=0755 quorvel-full '" + product_ + "'";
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

// A removal with this little room left on the product's file system does
// not start: with one block free the journal can't even begin, and with a
// few more the restored files don't fit. Either way the line names the
// volume, the tree is as it was, and the next start finds nothing to finish.
TEST(FullDisk, ARemovalOnAFullDiskDoesNotStartAndSaysWhy) {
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
      RunResult run = fixture.Remove();
      EXPECT_EQ(run.exitCode, NOT_STARTED) << Describe(run);
      EXPECT_NE(run.out.find("Not enough space on the volume of `"), std::string::npos) << run.out;
      EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
      RunResult next = fixture.List();
      EXPECT_EQ(next.exitCode, 0) << Describe(next);
      EXPECT_EQ(next.out.find("Finishing the rollback"), std::string::npos) << next.out;
      EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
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
