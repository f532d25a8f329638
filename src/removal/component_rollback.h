#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hive/hive.h"
#include "removal/removal_settings.h"

// Giving up one revision of one component: lowering its reference count,
// forgetting it when it is not current, or rolling the installed files back to
// the previous revision from the component's backup archives
// (<BackupDir>/<component>-<revision>.bak).

enum { ROLLBACK_CHECK = 0, ROLLBACK_COMMIT = 1 };

// Releases revision of component. ROLLBACK_CHECK changes nothing and returns
// 1 when the release can be carried out (0: unknown component, a missing
// backup archive, or one that can't be read); ROLLBACK_COMMIT carries it out,
// file changes journaled, and returns 1 when done (0: unknown component, an
// archive that can't be read, or a failed restore).
int RollbackComponent(const RemovalSettings& settings, Hive* root, const char* component,
                      int32_t revision, int pass);

// *path = the backup archive of that revision in BackupDir (empty when the
// path would be longer than the platform accepts); 1 when it can be opened
// for reading, 0 when it is not there (or the path is too long), -1 after a
// message when it is there but can't be looked at or opened.
int FindBackupArchive(const RemovalSettings& settings, const char* component, int32_t revision,
                      std::string* path);

// Deletes, now or at the next restart, every file the revision installed
// (paths relative to InstallDir unless absolute), all journaled first in one
// batch with the files of alsoSave, which the step deletes later; 1, or 0
// when they can't all be saved (then none is deleted).
int DeleteRevisionFiles(const RemovalSettings& settings, Hive* root, const char* component,
                        int32_t revision, const std::vector<std::string>& alsoSave = {});

// What the commit pass's step for revision of component will do first, when
// it is a downgrade without scripts whose previous archive the check pass
// found: the files it deletes (the revision's and that archive), and the
// archive it restores from. Both empty for any other step, which records
// its own. Changes nothing and logs nothing.
struct PlannedDowngrade {
  std::vector<std::string> deletions;
  std::string archive;
};
PlannedDowngrade PlanDowngrade(const RemovalSettings& settings, Hive* root, const char* component,
                               int32_t revision);

// What releasing revision of component would delete and restore, seen from
// the manifest alone, before any check: the revision's files, and the
// archive of the previous revision when one would be extracted (else empty).
// Nothing for a revision that another bundle still holds or that is not the
// current one.
PlannedDowngrade PlanRelease(const RemovalSettings& settings, Hive* root, const char* component,
                             int32_t revision);
