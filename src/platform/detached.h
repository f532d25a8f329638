#pragma once

#include <cstdint>
#include <functional>

// Work that outlives the process: what a run leaves that nothing needs any
// more, deleted after the run has ended, while another run is kept out.
namespace os {

// Runs work in a child process of its own and returns at once: the child
// keeps every file this process has open (the run's lock among them, so
// that another run waits until the child ends), has no console and no
// standard streams, takes signals as a plain program does, and ends when
// work returns. 0 when the child runs; else the error, and work has not run
// (ERROR_UNSUPPORTED where the system can't start a copy of the running
// process, as on Windows).
uint32_t RunDetached(const std::function<void()>& work);

}  // namespace os
