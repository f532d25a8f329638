#pragma once

#include <deque>
#include <set>
#include <string>

#include "archive/archive.h"
#include "archive/decode_ahead.h"
#include "archive/extraction.h"

// What the extractions of one process share, in one place: everything else
// an extraction knows travels as arguments.

// An archive opened, and its members' decoding begun, before its turn.
struct OpenedAhead {
  std::string path;
  std::string destDir;
  Archive* archive;
  DecodeAheadHandle decoding;
};

struct ExtractionState {
  // The archive that ExtractArchive extracts, which a write that fails
  // behind names, and whether only administrators can change it.
  std::string archive;
  bool archiveTrusted = true;
  // The directories found changeable by administrators alone: a verdict
  // that holds for the rest of the process.
  std::set<std::string> trustedDirs;
  // How many members named so far have a target outside their root.
  int outsideTargets = 0;
  // The archives opened ahead, oldest first; EXTRACTION_OPENED_AHEAD at most.
  std::deque<OpenedAhead> openedAhead;
  // Called as each ExtractArchive begins; null unless a test build set it.
  ExtractionStartHook onStart = nullptr;
};

// The one state of this process's extractions.
ExtractionState& SharedExtraction();
