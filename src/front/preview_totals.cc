/*
 * Turns one snapshot of the run report into the lines that close a preview. The components' counts
 * and bytes are summed first, then printed beside the sizes of the report's own lists. The plan
 * must have run to its end before this, since the figures are only what the report holds at that
 * moment.
 */
#include "front/preview_totals.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/extraction.h"
#include "base/size_text.h"
#include "journal/deferred_deletion.h"
#include "log/run_report.h"
#include "platform/disk_space.h"

namespace {

// Sizes as this text shows them.
std::string SizeOf(uint64_t bytes) { return os::SizeText(bytes, "bytes"); }

struct Totals {
  size_t deleted = 0, restored = 0, archives = 0;
  uint64_t deletedBytes = 0, archiveBytes = 0;
};

Totals Sum(const RunReport& report) {
  Totals totals;
  for (const ReportedComponent& component : report.components) {
    totals.deleted += component.deletedCount;
    // Added files count as restored ones: 3 restored and 2 added give 5.
    totals.restored += component.restoredCount + component.addedCount;
    totals.archives += component.archives.size();
    totals.deletedBytes += component.deletedBytes;
    totals.archiveBytes += component.archiveBytes;
  }
  return totals;
}

// The cast matches printf's %lu, as size_t is wider than unsigned long on 64-bit Windows.
unsigned long Count(size_t count) { return static_cast<unsigned long>(count); }

// Zero takes the plural, as in "0 files".
const char* Plural(size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

}  // namespace

void PrintPreviewTotals(const char* journalHome) {
  RunReport report = RunReportSnapshot();
  Totals totals = Sum(report);
  printf("Totals:\n");
  printf("  %lu %s to delete (%s), %lu to restore (%s)\n", Count(totals.deleted),
         Plural(totals.deleted, "file", "files"), SizeOf(totals.deletedBytes).c_str(),
         Count(totals.restored), SizeOf(totals.archiveBytes).c_str());
  printf("  %lu %s, %lu %s to run, %lu %s to stop\n", Count(totals.archives),
         Plural(totals.archives, "archive", "archives"), Count(report.scripts.size()),
         Plural(report.scripts.size(), "script", "scripts"), Count(report.servicesStopped.size()),
         Plural(report.servicesStopped.size(), "service", "services"));
  size_t operations = report.restartOperations.size();
  // The count comes from the report but the verdict from RestartWorkLeft, so the verdict isn't
  // derived from the number beside it.
  printf("  %lu restart-time %s; a restart %s be needed\n", Count(operations),
         Plural(operations, "operation", "operations"), RestartWorkLeft() ? "would" : "would not");
  size_t outside = static_cast<size_t>(ExtractionOutsideTargets());
  printf("  %lu archive %s to write outside the installation\n", Count(outside),
         Plural(outside, "member", "members"));
  // The journal keeps every deleted file; where it can move them it takes
  // no space, but across volumes or around a holder it copies them whole.
  uint64_t free = 0;
  // A null journalHome is never passed on to the query; like a failed query, it makes the free
  // space print as "unknown" instead of 0.
  bool known = journalHome && os::FreeDiskSpace(journalHome, &free) == 0;
  printf("  journal space needed: up to %s; free there: %s\n", SizeOf(totals.deletedBytes).c_str(),
         known ? SizeOf(free).c_str() : "unknown");
}
