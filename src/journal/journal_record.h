#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The records of a journal: one line each in the file RECORDS, appended in
// the order the run works and undone in the opposite order. Each line is
// framed by a checksum of its text, so that a line cut by a crash, a failed
// write or damage on disk is recognised and never acted on.

enum JournalRecordKind : char {
  RECORD_NEW_FILE = 'N',     // path did not exist; the run may create it
  RECORD_NEW_DIR = 'D',      // the run is about to make the directory path
  RECORD_DIR_EXISTED = 'X',  // the make call for path found it there: not the run's
  RECORD_SAVED = 'S',        // path's content, mode and time are saved in full
  RECORD_MOVED = 'M',        // path, about to be deleted, may move whole to the journal's second
  RECORD_SCHEDULED = 'R',    // path (and second, for a rename) is scheduled for the restart
  RECORD_ASIDE = 'A',        // path, which a program holds, may be renamed to second
  RECORD_KEY = 'K',          // registry key path\second is saved in the file named by third
  RECORD_JOURNAL =
      'J',  // the anchor: path is its run's journal, second its directory, third its id
  RECORD_SETTLED = 'Z',  // the anchor of a run that is over: path may still need removing
  RECORD_RUN = 'I',      // the first record of a journal: path is its run's id
};

// The hex digits of a run id: 128 random bits, which the anchor and the
// journal's first record both carry, so that a journal can't be passed off
// as another run's.
constexpr size_t RUN_ID_DIGITS = 32;

struct JournalRecord {
  char kind;
  std::string path;
  std::string second;  // a rename's new name, a key's sub-key, a moved file's name; else empty
  std::string third;   // a saved key's file name in the journal; else empty
};

// The record as one framed line, line feed included.
std::string JournalRecordLine(const JournalRecord& record);

// Reads one line (without its line feed) back; false for a line that is not
// exactly what JournalRecordLine wrote.
bool JournalRecordParse(const std::string& line, JournalRecord* record);

// The intact records of a RECORDS file's text, in order. A damaged or
// unfinished line is skipped: the journal appends nothing after a write that
// failed, so such a line is a record whose change was never made.
std::vector<JournalRecord> JournalRecordsOf(const std::string& text);
