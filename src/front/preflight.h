#pragma once

struct Hive;

// Checks, before anything changes (before the product stops), what the
// removal's own plan can tell: that each volume it writes has room for the
// restored files and the journal's copies, with a margin, and that the
// manifest's directory and the backup directory can be written. journalHome
// is where the journal is kept. 0 when the removal may start; else the exit
// code RUN_EXIT_NOT_STARTED after the line that says why ("Not enough space
// on the volume of `...': the removal needs N bytes there, M bytes are free;
// nothing was changed."). A preview gives the same verdict.
int CheckPreflight(Hive* tree, const char* journalHome);

// Says why a removal could not make its temporary directory or start its
// journal in dir when the volume there is full, in the preflight's words;
// false, and nothing said, when there is room.
bool ReportFullAtStart(const char* dir);
