// Below the installation root no link is followed: one on the way fails the
// call, one as the last component is acted on as itself, and nothing
// outside the root is created, changed, deleted or read. Outside the root
// paths are taken as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace {

// root/real/f, and outside it out/f; root/way leads to out, root/leaf to
// out/f. The root is named for the test and forgotten after it.
class InstallationRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Path("root/real"));
    fs::create_directories(dir_.Path("out"));
    ASSERT_TRUE(support::WriteFile(dir_.Path("root/real/f"), "inside"));
    ASSERT_TRUE(support::WriteFile(dir_.Path("out/f"), "outside"));
    std::error_code linked;
    fs::create_directory_symlink(dir_.Path("out"), dir_.Path("root/way"), linked);
    if (!linked) fs::create_symlink(dir_.Path("out/f"), dir_.Path("root/leaf"), linked);
    if (linked || !fs::is_symlink(dir_.Path("root/way")))
      GTEST_SKIP() << "symbolic links cannot be made here";
    outside_ = support::TreeSnapshot::Of(dir_.Path("out"));
    ASSERT_EQ(os::SetInstallationRoot(dir_.Path("root").c_str()), 0u);
  }
  void TearDown() override { os::SetInstallationRoot(""); }

  std::string In(const std::string& name) { return dir_.Path("root/" + name); }
  void ExpectOutsideAlone() {
    EXPECT_TRUE(support::SameTree(outside_, support::TreeSnapshot::Of(dir_.Path("out"))));
  }

  support::TempDir dir_{"root"};
  support::TreeSnapshot outside_;
};

uint32_t Write(const std::string& path) {
  os::Stream* stream = nullptr;
  if (uint32_t error = os::StreamOpen(path.c_str(), "wb", &stream)) return error;
  os::StreamWrite(stream, "written", 7);
  return os::StreamClose(stream);
}

uint32_t Read(const std::string& path) {
  os::StreamHandle stream;
  return os::StreamOpen(path.c_str(), "rb", &stream);
}

TEST_F(InstallationRoot, EveryCallRefusesALinkOnTheWay) {
  os::FileStatus status{};
  std::vector<os::DirEntry> entries;
  const std::vector<std::pair<const char*, std::function<uint32_t()>>> calls = {
      {"status", [&] { return os::GetFileStatus(In("way/f").c_str(), &status); }},
      {"metadata", [&] { return os::SetFileMetadata(In("way/f").c_str(), status); }},
      {"writable", [&] { return os::MakeWritable(In("way/f").c_str()); }},
      {"delete", [&] { return os::RemoveFile(In("way/f").c_str()); }},
      {"mkdir", [&] { return os::MakeDirectory(In("way/d").c_str()); }},
      {"rename in", [&] { return os::RenamePath(In("real/f").c_str(), In("way/g").c_str()); }},
      {"rename out", [&] { return os::RenamePath(In("way/f").c_str(), In("real/g").c_str()); }},
      {"list", [&] { return os::ListDirectory(In("way/.").c_str(), &entries); }},
      {"tree", [&] { return os::RemoveTree(In("way/f").c_str()); }},
      {"read", [&] { return Read(In("way/f")); }},
      {"write", [&] { return Write(In("way/new")); }},
      {"log",
       [&] {
         os::Stream* log = nullptr;
         uint32_t error = os::StreamOpenLog(In("way/log").c_str(), &log);
         os::StreamClose(log);
         return error;
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), os::ERROR_NOT_A_FILE);
  }
  ExpectOutsideAlone();
  EXPECT_EQ(support::ReadFile(In("real/f")), "inside");
  std::string link;
  ASSERT_EQ(os::LinkOnPath(In("way/f").c_str(), &link), 0u);
  EXPECT_EQ(link, In("way"));
}

// A link as the last component: looked at, moved and deleted as itself,
// never opened; a tree delete of a directory link removes only the link.
TEST_F(InstallationRoot, ALinkAtTheNameIsTheLinkItself) {
  os::FileStatus status{};
  ASSERT_EQ(os::GetFileStatus(In("leaf").c_str(), &status), 0u);
  EXPECT_FALSE(status.isRegular);
  EXPECT_FALSE(status.isDirectory);
  EXPECT_EQ(Read(In("leaf")), os::ERROR_NOT_A_FILE);
  EXPECT_EQ(Write(In("leaf")), os::ERROR_NOT_A_FILE);
  std::vector<os::DirEntry> entries;
  ASSERT_EQ(os::ListDirectory(In("").c_str(), &entries), 0u);
  for (const os::DirEntry& entry : entries) {
    if (entry.isLink) {
      EXPECT_FALSE(entry.isDirectory) << entry.name;
    }
  }
  ASSERT_EQ(os::RenamePath(In("leaf").c_str(), In("real/moved").c_str()), 0u);
  EXPECT_TRUE(fs::is_symlink(In("real/moved")));
  EXPECT_EQ(os::RemoveFile(In("real/moved").c_str()), 0u);
  EXPECT_EQ(os::RemoveTree(In("way").c_str()), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(In("way"))));
  ExpectOutsideAlone();
}

// Without a root, and for paths outside it, links are followed as before.
TEST_F(InstallationRoot, PathsOutsideTheRootAreTakenAsBefore) {
  EXPECT_EQ(Read(In("real/f")), 0u);
  ASSERT_EQ(os::SetInstallationRoot(In("real").c_str()), 0u);
  os::FileStatus status{};
  EXPECT_EQ(os::GetFileStatus(In("way/f").c_str(), &status), 0u);
  EXPECT_TRUE(status.isRegular);
  ASSERT_EQ(os::SetInstallationRoot(""), 0u);
  EXPECT_EQ(Read(In("leaf")), 0u);
  EXPECT_EQ(os::SetInstallationRoot("/"), os::ERROR_BAD_ARGUMENT);
}

// A directory that a thread keeps open beneath the root is never written
// through once it has been renamed away, nor one below it, whichever
// thread renamed it: the next write by its name finds the new directory.
TEST(InstallationRootRename, AMovedDirectoryIsNotReachedByItsOldName) {
  struct Case {
    const char* moved;  // renamed away, then made anew
    const char* kept;   // the directory the writes are in
  };
  for (const Case& c : {Case{"d", "d"}, Case{"a", "a/b"}}) {
    SCOPED_TRACE(c.kept);
    support::TempDir dir{"moved"};
    fs::create_directories(dir.Path(std::string("root/") + c.kept));
    fs::create_directories(dir.Path("away"));
    ASSERT_EQ(os::SetInstallationRoot(dir.Path("root").c_str()), 0u);
    std::string kept = dir.Path("root/") + c.kept;
    auto moveAndRemake = [&] {
      ASSERT_EQ(os::RenamePath(dir.Path(std::string("root/") + c.moved).c_str(),
                               dir.Path("away/old").c_str()),
                0u);
      fs::create_directories(kept);
    };
    // Kept by this thread, moved by this thread.
    ASSERT_EQ(Write(kept + "/first"), 0u);
    moveAndRemake();
    EXPECT_EQ(Write(kept + "/second"), 0u);
    EXPECT_TRUE(fs::exists(kept + "/second"));
    // Kept by another thread that lives on, moved by this one.
    fs::rename(dir.Path("away/old"), dir.Path("away/older"));
    std::promise<uint32_t> wrote;
    std::promise<void> moved;
    uint32_t after = 1;
    std::thread other([&] {
      wrote.set_value(Write(kept + "/third"));
      moved.get_future().wait();
      after = Write(kept + "/fourth");
    });
    EXPECT_EQ(wrote.get_future().get(), 0u);
    moveAndRemake();
    moved.set_value();
    other.join();
    EXPECT_EQ(after, 0u);
    EXPECT_TRUE(fs::exists(kept + "/fourth"));
    os::SetInstallationRoot("");
  }
}

}  // namespace
