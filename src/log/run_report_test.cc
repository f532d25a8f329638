// The run's record of what each component did: the names of its files only
// while they may still be asked for, their counts always.
#include "log/run_report.h"

#include <gtest/gtest.h>

namespace {

// One component that deletes /a and /b, puts /a back and adds /n, and fails.
ReportedComponent FailedComponent(bool keepNames, int* lost) {
  ReportKeepFileNames(keepNames);
  ReportComponentBegin("c", 2, 1);
  ReportFileDeleted("/a", 3);
  ReportFileDeleted("/b", 4);
  ReportFileWritten("/a", false);
  ReportFileWritten("/n", false);
  *lost = ReportComponentEnd(true);
  ReportKeepFileNames(true);
  return RunReportSnapshot().components.back();
}

TEST(RunReport, AnEndedComponentKeepsItsFilesNamesOnlyWhenAsked) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    int lost = 0;
    ReportedComponent component = FailedComponent(keep, &lost);
    EXPECT_EQ(component.deletedCount, 2u);
    EXPECT_EQ(component.restoredCount, 1u);
    EXPECT_EQ(component.addedCount, 1u);
    EXPECT_EQ(component.deletedBytes, 7u);
    EXPECT_EQ(component.deleted.size(), keep ? 2u : 0u);
    EXPECT_EQ(component.added.size(), keep ? 1u : 0u);
    // What it could not put back is named either way.
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(RunReportSnapshot().unrestored.back().path, "/b");
  }
}

}  // namespace
