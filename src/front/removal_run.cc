#include "front/removal_run.h"

// Placeholder bodies until the removal run is built; a removal option then
// only parses.
void RemovalRunStart() {}
void RemovalRunAbandon() {}
int RemovalRunWork(Hive*) { return 0; }
