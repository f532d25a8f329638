#pragma once

#include "product/product_stop.h"
#include "removal/removal_settings.h"

struct Hive;

// Reads the product settings of the manifest into Settings (a missing key, or
// one that names a section, leaves its field absent). 0 when the manifest has
// an install and a backup directory; otherwise prints which one it lacks and
// returns the exit code for it, 3 or 4.
int ReadProductSettings(Hive* tree);

// The product's names as Settings holds them, for stopping and restarting it.
ProductNames ProductNamesOfSettings();

// The places and the force flag that removing bundles needs, as Settings
// holds them.
RemovalSettings RemovalSettingsOfSettings();
