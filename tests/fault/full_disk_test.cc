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

#include "platform/files.h"
#include "support/file_io.h"
#include "support/installation_state.h"
#include "support/removal_fixture.h"

namespace {

namespace fs = std::filesystem;
using support::Describe;
using support::RemovalFixture;
using support::RunResult;

// "The removal failed and was rolled back: the installation is as it was."
constexpr int ROLLED_BACK = 5;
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

// A failing removal with this much room left on the product's file system
// is rolled back with exit 5 and the tree as it was; the next start finds
// nothing to finish and leaves the tree alone.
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
      RunResult run = fixture.Remove();
      // With one block free the journal's first record (its run id) and the
      // lock record naming it can't both be written: the run does not start.
      EXPECT_EQ(run.exitCode, room <= 4096 ? NOT_STARTED : ROLLED_BACK) << Describe(run);
      EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
      RunResult next = fixture.List();
      EXPECT_EQ(next.exitCode, 0) << Describe(next);
      EXPECT_EQ(next.out.find("Finishing the rollback"), std::string::npos) << next.out;
      EXPECT_EQ(support::StateDifference(before, fixture.State()), "");
    }
}

}  // namespace
