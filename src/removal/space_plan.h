#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hive/hive.h"
#include "removal/removal_settings.h"

// The space a removal needs before it starts, told from the manifest and
// the archives' directories alone: the files it restores, on the volumes
// they are written to, and the copies its journal keeps of the files it
// takes away from another volume than the journal's.

// The bytes a removal writes on one volume; place is a directory there.
struct VolumeNeed {
  uint64_t volume = 0;
  std::string place;
  uint64_t bytes = 0;
};

// The needs of removing bundles one after another from root, with the
// journal kept in journalHome, one entry per volume: the installation's and
// the journal's first, named by their directories, then others in the order
// met. An
// archive that can't be read adds nothing: the removal's own check names it.
std::vector<VolumeNeed> PlanSpace(const RemovalSettings& settings, Hive* root,
                                  const std::vector<std::string>& bundles, const char* journalHome);
