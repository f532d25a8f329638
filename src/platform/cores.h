#pragma once

// How many processors this process may run on.
namespace os {

// The processors the system lets this process use (Linux: its affinity;
// Windows: its affinity mask), else the hardware's count; at least 1.
int AvailableCores();

}  // namespace os
