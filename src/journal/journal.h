#pragma once

// The process-wide transaction journal: before any file of the installation
// is changed its content is saved in the journal directory, and the files and
// directories the run creates are listed, so that the run can be committed
// (the journal thrown away) or undone. Every path is made absolute against the
// current directory before it is recorded.
enum { UNDO = 0, UNDO_DEBUG = 1, COMMIT = 2 };

// Starts the journal in baseDir/journal (one directory made, parents not);
// 1 when started, 0 for null, an active journal, or a directory not made.
int JournalStart(const char* baseDir);

// Records path before it is written, replaced or deleted: an existing file is
// copied into the journal once, a missing one is listed as new with every
// missing directory above it. 1 when recorded (or before, or inactive); 0 for
// null, a failed backup copy, or a file that exists but can't be read.
int JournalRemember(const char* path);

// Makes every missing directory on the way to path's last component, each
// recorded as new before it is made; 1 when all exist, 0 at the first that
// can't be recorded or made. Without a journal it only makes them.
int JournalMakeDirsForPath(const char* path);

// Ends the journal: COMMIT discards it; UNDO (and any other value) deletes
// the new files and directories and copies the saved files back, then
// discards it; UNDO_DEBUG undoes and keeps LOG and the backups. Does nothing
// while inactive.
void JournalFinalize(int mode);

// Appends one time-stamped line to LOG (standard error, "LOG: " first, while
// inactive or when LOG can't be opened).
void JournalLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends path to NEWFILES while active.
void JournalAddNewFile(const char* path);

// Appends directory to NEWDIRS while active, unless something exists there
// already; 1, or 0 when NEWDIRS can't be written.
int JournalAddNewDir(const char* directory);
