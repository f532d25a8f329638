// quorvel-pending: carries out, at boot, the deletes and renames that were
// scheduled for the next restart because running programs held the files,
// in the order they were scheduled, and empties the store. A record that was
// damaged on disk is passed over, never carried out. Started by the
// systemd unit quorvel-pending.service before other services, so nothing
// holds the files yet. Windows does this itself at restart.
//
//   quorvel-pending        (no arguments; the store is in the system
//                           directory the build names, /var/lib/quorvel
//                           unless set otherwise)
//
// Prints one line per operation. Exit code 0 when the store was carried out
// (an operation that fails is reported and dropped, as Windows drops it), 1
// when the store could not be read, 2 for a wrong command line.

#include <cstdio>
#include <vector>

#include "platform/reboot.h"

namespace {

void Report(const os::PendingOperation& operation) {
  const char* verb = operation.to.empty() ? "Delete" : "Rename";
  if (operation.error == 0) {
    printf(operation.to.empty() ? "%s: %s\n" : "%s: %s to %s\n", verb, operation.from.c_str(),
           operation.to.c_str());
    return;
  }
  printf(operation.to.empty() ? "%s failed due to win32 error %lu: %s\n"
                              : "%s failed due to win32 error %lu: %s to %s\n",
         verb, static_cast<unsigned long>(operation.error), operation.from.c_str(),
         operation.to.c_str());
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    fprintf(stderr, "usage: quorvel-pending\n");
    return 2;
  }
  std::vector<os::PendingOperation> done;
  uint32_t error = os::RunPendingOperations(&done);
  for (const os::PendingOperation& operation : done) Report(operation);
  if (error != 0) {
    fprintf(stderr, "quorvel-pending: can't carry out the pending operations: win32 error %lu\n",
            static_cast<unsigned long>(error));
    return 1;
  }
  return 0;
}
