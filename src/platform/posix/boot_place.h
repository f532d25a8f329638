#pragma once

#include <string>

#include "platform/posix/descriptor.h"

// Where the operations left for the restart act. They run as root on paths
// inside installations that other accounts own, long after the run that
// checked them: between the two, the owner may have put a link where a
// directory was. So a path's directories are walked from "/" and a link on
// the way is followed only when root owns it (the system's own, such as a
// link of /opt to another disk); a link of any other account is refused.
namespace os {

// Opens the directory of the absolute path that way and sets *name to its
// last component: the directory's descriptor, or -1 with errno (ELOOP for a
// link of another account).
int OpenBootParent(const std::string& path, std::string* name);

}  // namespace os
