#pragma once

#include <sys/types.h>

namespace os {

// The umask of this process, read once (or as LimitCreatedModes left it),
// so that what a new file gets can be told without a call.
mode_t CreatedModeMask();

// Sets the umask to mask, and what CreatedModeMask tells with it.
void SetCreatedModeMask(mode_t mask);

}  // namespace os
