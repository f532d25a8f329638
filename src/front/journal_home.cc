/*
 * Chooses a journal directory that outlives a restart and keeps in journalHome only the path of
 * one it made itself, so that the discard never touches the temporary directory.
 */
#include "front/journal_home.h"

#include "front/run_lock.h"
#include "front/run_settings.h"
#include "journal/journal.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/tempdir.h"

namespace {

// Where the journal is kept when the temporary directory would not outlive a
// restart; empty otherwise.
std::string journalHome;

}  // namespace

const char* MakeJournalHome() {
  if (os::SurvivesRestart(Settings.TempDir)) return Settings.TempDir;
  if (JournalHomeParent().empty()) return nullptr;
  if (os::MakePrivateDirectory(JournalHomeParent().c_str(), JournalHomePrefix().c_str(),
                               os::MaxPathLength() - 64, &journalHome) != 0) {
    journalHome.clear();
    return nullptr;
  }
  // The pointer leads into journalHome, so it holds only until DiscardJournalHome clears that
  // string.
  return journalHome.c_str();
}

const std::string& JournalHomeMade() { return journalHome; }

void DiscardJournalHome() {
  if (journalHome.empty() || JournalKept()) return;
  // The result is ignored and the path forgotten either way, so a second call does nothing.
  os::RemoveEmptyDirectory(journalHome.c_str());
  journalHome.clear();
}
