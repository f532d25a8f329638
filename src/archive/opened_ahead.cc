/*
 * Keeps a short queue of archives opened before their turn, each with the decoding of its
 * compressed members under way. ExtractArchiveAhead adds to the queue, OpenForExtraction takes a
 * matching archive out or opens it on the spot, and ExtractionDropAhead closes what nobody took.
 * The queue lives in the shared extraction state and is matched by path and destination together.
 */
#include "archive/opened_ahead.h"

#include <cstring>
#include <deque>

#include "archive/extraction.h"
#include "archive/extraction_state.h"
#include "archive/member_targets.h"
#include "log/log.h"

namespace {

void CloseAhead(OpenedAhead* opened) {
  // The decoding works on the open archive, so it is let go before the close.
  opened->decoding.reset();
  int err = 0;
  ArchiveClose(opened->archive, 0, &err);
}

}  // namespace

Archive* OpenForExtraction(const char* archivePath, const char* destDir,
                           DecodeAheadHandle* decoding) {
  std::deque<OpenedAhead>& openedAhead = SharedExtraction().openedAhead;
  for (auto it = openedAhead.begin(); it != openedAhead.end(); ++it) {
    if (it->path != archivePath || it->destDir != destDir) continue;
    Archive* archive = it->archive;
    *decoding = std::move(it->decoding);
    // Only the entry goes, without a close: the archive now belongs to the caller.
    openedAhead.erase(it);
    return archive;
  }
  int err = 0;
  Archive* archive = ArchiveOpen(archivePath, ARCHIVE_READ, 0, &err);
  if (!archive) {
    LogPrint("Error %d (%s) opening archive: %s\n", err, strerror(err),
             archivePath ? archivePath : "");
  }
  return archive;
}

void ExtractArchiveAhead(const char* archivePath, const char* destDir) {
  std::deque<OpenedAhead>& openedAhead = SharedExtraction().openedAhead;
  for (const OpenedAhead& opened : openedAhead) {
    if (opened.path == archivePath && opened.destDir == destDir) return;
  }
  int err = 0;
  // One that can't be opened now is opened again at its turn, which reports it.
  Archive* archive = ArchiveOpen(archivePath, ARCHIVE_READ, 0, &err);
  if (!archive) return;
  // When the queue is full, the oldest archive gives way; its extraction then opens it again.
  if (openedAhead.size() >= EXTRACTION_OPENED_AHEAD) {
    CloseAhead(&openedAhead.front());
    openedAhead.pop_front();
  }
  DecodeAheadHandle decoding = DecodeAheadStart(archive, CompressedMembers(archive, destDir));
  openedAhead.push_back({archivePath, destDir, archive, std::move(decoding)});
}

void ExtractionDropAhead() {
  std::deque<OpenedAhead>& openedAhead = SharedExtraction().openedAhead;
  for (OpenedAhead& opened : openedAhead) CloseAhead(&opened);
  openedAhead.clear();
}
