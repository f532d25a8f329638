#pragma once

struct Hive;

// Writes the manifest tree back to path so that a crash or a full disk never
// leaves a damaged manifest: the text goes to path + ".new" beside it, which
// is flushed to disk and renamed over path. The journal remembers path first,
// then the new file, so an undo restores the old manifest and removes the
// new file. Holds the journal gate throughout. 0 when the manifest was
// replaced; otherwise path is unchanged and a message has been logged.
int ManifestWriteBack(Hive* tree, const char* path);
