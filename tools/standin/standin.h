#pragma once

#include <atomic>
#include <string>

// The stand-in product: it holds the product's lock and stops when the lock is
// signalled, as the real product does.
//
//   standin --lock NAME [--service SERVICE] [--ignore-stop] [--marker FILE]
//           [--stop-file FILE]
//
// --lock NAME        holds the event "Global\NAME" (the global namespace, which
//                    services and desktop programs share on Windows)
// --service SERVICE  runs as the Windows service SERVICE under the service
//                    control manager (Windows only)
// --ignore-stop      ignores stop requests, from the lock and from the manager
// --marker FILE      appends "start" once the lock is held and "stop" when
//                    the lock is given up
// --stop-file FILE   stops when FILE exists, whatever --ignore-stop says
//
// Exit codes: 0 after a stop, 2 for a wrong command line, 3 when the lock or
// the service cannot be set up.

struct StandinOptions {
  std::string lock;
  std::string service;
  std::string marker;
  std::string stopFile;
  bool ignoreStop = false;
};

// Takes the lock, marks the start, waits until a stop is accepted (a signal on
// the lock, the stop file, or *managerStop becoming true), marks the stop.
// onRunning is called once the lock is held. Returns the exit code.
int RunStandin(const StandinOptions& options, const std::atomic<bool>* managerStop,
               void (*onRunning)());

// Runs RunStandin as the service options.service under the service control
// manager; returns the exit code (3 when there is no manager to run under).
int RunStandinService(const StandinOptions& options);
