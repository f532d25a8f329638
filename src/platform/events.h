#pragma once

#include <cstdint>

// Named events: the product's lock. A running product instance holds an event
// under a well-known name and treats a signal on it as a request to stop;
// others open it to see whether the product runs and signal it to stop it.
// Errors are Win32 error numbers on both targets.
//
// On Windows these are kernel event objects. On Linux an event is an abstract
// UNIX stream socket: it exists exactly while its holder listens there, and
// signalling it is connecting and writing one byte. Linux has one holder per
// name; on Windows several processes may hold the same event.
namespace os {

constexpr uint32_t ERROR_EVENT_NOT_FOUND = 2;  // ERROR_FILE_NOT_FOUND
constexpr uint32_t ERROR_EVENT_HELD = 183;     // ERROR_ALREADY_EXISTS

// An event opened or created by this process; closed when destroyed.
class NamedEvent {
 public:
  NamedEvent() = default;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  ~NamedEvent();

  // True while a handle is held.
  bool IsOpen() const { return handle_ != -1; }
  // Releases the handle (CloseHandle); nothing when none is held.
  void Close();

  // The system's handle (a HANDLE or a socket), -1 for none; for the backends.
  intptr_t handle_ = -1;
};

// Opens the existing event of exactly this name (OpenEventA with the access
// mask and inherit flag); 0, ERROR_EVENT_NOT_FOUND when nobody holds it, or
// another error. On Linux a holder counts only when it runs as root, as this
// process's account or as the installation's owner: anyone can take a name
// there, and a stranger's holds nothing of the product's.
uint32_t OpenNamedEvent(const char* name, uint32_t access, bool inherit,
                        NamedEvent* event);

// Signals an opened event (SetEvent); 0 or the error.
uint32_t SignalNamedEvent(const NamedEvent& event);

// The holder's side: creates the event of this name, open to every user (a NULL
// DACL on Windows). On Windows an existing event is shared; on Linux it fails
// with ERROR_EVENT_HELD when another process holds the name. 0 or the error.
uint32_t CreateNamedEvent(const char* name, NamedEvent* event);

// The holder's side: waits up to milliseconds for a signal on a created event;
// *signalled tells whether one came. 0 or the error.
uint32_t WaitNamedEvent(const NamedEvent& event, uint32_t milliseconds,
                        bool* signalled);

}  // namespace os
