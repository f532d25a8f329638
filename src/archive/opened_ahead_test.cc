#include "archive/opened_ahead.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/extraction.h"
#include "archive/extraction_test_fixture.h"
#include "platform/files.h"
#include "support/file_io.h"

namespace {

// An archive opened ahead is extracted as it would be at its turn, and with
// it the bytes decoded meanwhile; one that no extraction takes is closed, so
// that it can go (Windows refuses to delete an open file).
TEST_F(Extraction, AnArchiveOpenedAheadIsExtractedAsAtItsTurnAndOneNotTakenIsClosed) {
  std::string packed = Pattern(50000, 3);
  std::string bak = Build({{"a.txt", "stored", MEMBER_STORED, 0}, {"b.bin", packed, 0, 0}});
  std::string other = dir_.Path("other.bak");
  int err = 0;
  ASSERT_TRUE(ArchiveBuild(other.c_str(), {{"c.txt", "never", MEMBER_STORED, 0}}, "", &err));
  ExtractArchiveAhead(bak.c_str(), Dest().c_str());
  ExtractArchiveAhead(other.c_str(), Dest().c_str());
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(support::ReadFile(Dest("a.txt")), "stored");
  EXPECT_EQ(support::ReadFile(Dest("b.bin")), packed);
  ExtractionDropAhead();
  EXPECT_EQ(os::RemoveFile(other.c_str()), os::ERROR_NONE);
  EXPECT_FALSE(support::FileExists(Dest("c.txt")));
}

}  // namespace
