#pragma once

#include <cstdint>

#include "platform/events.h"
#include "platform/services.h"

// Service control: whether the product's service runs, stopping it within a
// time-out, and starting it again. The product is known by its service name
// and by its lock, a named event that a running instance holds and treats as a
// stop request when signalled. On the NT family the service control manager
// is asked; on the older family (and on Linux) a service is a plain program
// registered under RunServices, found and stopped through its lock alone.

// The Windows values this module passes and compares, under their Windows
// names; so no file that includes <windows.h> may include this header.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
constexpr uint32_t EVENT_ALL_ACCESS = 0x1F0003;
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;

constexpr uint32_t SERVICE_POLL_MS = 500;         // between two looks at a state
constexpr int SERVICE_START_POLLS = 1800;         // 15 minutes of start-pending
constexpr uint32_t SERVICE_RETRY_MS = 5000;       // before the second start attempt
constexpr int SERVICE_STOP_CHECKS = 3;            // confirmations after a stop
constexpr const char* RUN_SERVICES_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

// Receives every progress line of this module; discards them unless replaced.
extern void (*ServiceLogHook)(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 on the older family (GetVersion's top bit set), which has no service manager.
int ServiceOlderFamily();

// Opens the lock event by its plain name, else by "Global\<name>"; the handle
// is not open when neither exists.
os::NamedEvent LockOpen(uint32_t access, int inherit, const char* name);

// 1 when the lock event exists, else 0.
int LockHeld(const char* name);

// Signals the lock every 500 ms for up to timeout seconds; 1 once it no longer
// exists, 0 when it still existed at the last signal.
int LockStop(const char* name, int timeout);

// 1 when the service runs (older family: its lock is held), else 0.
int ServiceIsRunning(const char* service, const char* lock);

// Starts the service and waits while it is start-pending; 1 when started or
// already running, else 0.
int ServiceStart(const char* service);

// Stops the service within timeout seconds and confirms it; 1 if stopped, else 0.
int ServiceStop(const char* service, const char* lock, int timeout);
