#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

// Writing restored files behind the thread that restores them. A member
// whose target is not there (a new file, or one the run has moved into the
// journal) is, once its journal records are durable, handed with its bytes
// to the worker pool, and the restore goes on with the next member, archive
// or component; several writers then write at once. Only the writes go:
// every record, log line, manifest edit and report stays on the thread that
// restores, in its order. A path with a write pending is waited for before
// anything looks at it again, and everything is waited for before anything
// whose order matters (a script, the end of the pass). A failed write is
// reported at the next check, and the run fails and rolls back.

// How the writes of a pass go: WRITERS_POOL on the worker pool, as many at
// once as it has workers; WRITERS_ONE each at once, on the thread that hands
// it, in the order of the pass (what the fault loops count calls by).
enum { WRITERS_POOL = 0, WRITERS_ONE = 1 };

// A write that failed: its target, the archive it came from, the error
// number, and the owner that was current when it was handed.
struct WriteBehindFailure {
  std::string target;
  std::string archive;
  int error = 0;
  int owner = -1;
};

// Writes behind for as long as it lives (enabled false: never, every write
// is made where it is asked); its end waits for every pending write.
class WriteBehindScope {
 public:
  WriteBehindScope(bool enabled, int writers);
  ~WriteBehindScope();
  WriteBehindScope(const WriteBehindScope&) = delete;
  WriteBehindScope& operator=(const WriteBehindScope&) = delete;
};

// Makes every later scope write as WRITERS_ONE, whatever it is asked: test
// programs call it so that the platform calls of a run come in one order.
void WriteBehindAlwaysInOrder();

// True while a scope writes behind: WriteBehindHand may be called.
bool WriteBehindActive();

// Names the owner (a caller's index) of the writes handed from now on.
void WriteBehindSetOwner(int owner);

// Hands the write of bytes to target, a file that is not there and whose
// journal records are durable; with keepAccess, the written file then takes
// access (the owner and mode of the file it replaces). archive names the
// source for the failure's message. May wait for earlier writes to keep the
// bytes held within bounds. Call it outside any journal change.
void WriteBehindHand(const std::string& target, std::string bytes, bool keepAccess,
                     const os::FileStatus& access, const std::string& archive);

// Waits for the pending writes of paths, each given as the restore or the
// delete spells it. Call it outside any journal change.
void WriteBehindAwait(const std::vector<std::string>& paths);

// Waits for every pending write. Call it outside any journal change.
void WriteBehindAwaitAll();

// The first failure among the writes finished so far, logged once; false
// when none failed. Waits for nothing.
bool WriteBehindFailed(WriteBehindFailure* failure);
