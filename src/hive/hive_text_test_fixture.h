#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hive/hive.h"
#include "hive/hive_text.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace hive_test {

// A tree read from and written to files of a fresh temporary directory.
class HiveTextTest : public ::testing::Test {
 protected:
  HiveTextTest() : dir("hive-text") { HiveCreate(&root); }
  ~HiveTextTest() override { HiveFree(&root); }

  std::string Path(const std::string& name) const { return dir.Path(name); }

  // Writes bytes to name in the temporary directory and reads it into root.
  int Read(const std::string& bytes, const std::string& name = "in.hive") {
    EXPECT_TRUE(support::WriteFile(Path(name), bytes));
    return HiveRead(&root, Path(name).c_str());
  }

  // What HiveWrite makes of section, line ends as LF.
  std::string Written(Hive* section) {
    std::string path = Path("out.hive");
    EXPECT_EQ(HiveWrite(section, path.c_str()), 0);
    return support::ReadText(path);
  }

  support::TempDir dir;
  Hive root;
};

}  // namespace hive_test
