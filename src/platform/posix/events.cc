#include "platform/events.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/error_map.h"
#include "platform/posix/root_place.h"

namespace os {
namespace {

// A socket of ours that connects and sends is answered at once; this bounds
// the wait for one that connects and then says nothing.
constexpr int kPeerPatienceMs = 1000;

// A holder that stopped accepting fills its queue and would block a connect
// for ever; give up on it after this long.
constexpr int kConnectPatienceSeconds = 2;

uint32_t Win32Error(int error) {
  switch (error) {
    case ECONNREFUSED: return ERROR_EVENT_NOT_FOUND;  // the name is bound by nobody
    case EADDRINUSE: return ERROR_EVENT_HELD;
    case EPIPE:
    case ECONNRESET: return 232;  // ERROR_NO_DATA: the holder went away
    default: return Win32ErrorFromErrno(error);
  }
}

// 128-bit FNV-1a, enough to keep distinct lock names apart.
std::string Digest(const char* name) {
  unsigned __int128 hash = (static_cast<unsigned __int128>(0x6c62272e07bb0142ULL) << 64) |
                           0x62b821756295c58dULL;
  const unsigned __int128 prime = (static_cast<unsigned __int128>(1) << 88) | 0x13B;
  for (const char* p = name; *p; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= prime;
  }
  char hex[33];
  snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(hash >> 64),
           static_cast<unsigned long long>(hash));
  return hex;
}

// The abstract address of an event: a NUL byte, then "quorvel-event:" and the
// name. A name too long for the address is replaced by its 32-hex-digit FNV-1a
// digest under the prefix "quorvel-event-digest:", which no plain name can take.
socklen_t EventAddress(const char* name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string text = std::string("quorvel-event:") + name;
  if (text.size() > sizeof address->sun_path - 1) text = "quorvel-event-digest:" + Digest(name);
  std::memcpy(address->sun_path + 1, text.data(), text.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
}

// Waits for fd to become readable; 1 ready, 0 time-out, -1 error.
int WaitReadable(int fd, int milliseconds) {
  pollfd entry = {fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// Takes one connection off the listening socket and tells whether it carried
// a signal (a byte) or was only a look (closed without one).
bool AcceptSignal(int listener) {
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return false;
  bool signalled = false;
  if (WaitReadable(peer, kPeerPatienceMs) > 0) {
    char byte;
    signalled = recv(peer, &byte, 1, 0) == 1;
  }
  close(peer);
  return signalled;
}

// Whether the process at the other end of fd may stand for the product:
// root, this process's account, or the account that owns the installation,
// which the product's service runs as. Any local account can bind an
// abstract name, and a stranger's socket would keep every removal waiting
// for a service that is not there.
bool PeerMayHoldEvents(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  uid_t owner = 0;
  return peer.uid == 0 || peer.uid == geteuid() ||
         (InstallationRootOwner(&owner) && peer.uid == owner);
}

}  // namespace

void NamedEvent::Close() {
  if (handle_ != -1) close(static_cast<int>(handle_));
  handle_ = -1;
}

namespace system {

uint32_t OpenNamedEvent(const char* name, uint32_t /*access*/, bool inherit, NamedEvent* event) {
  event->Close();
  int fd = socket(AF_UNIX, SOCK_STREAM | (inherit ? 0 : SOCK_CLOEXEC), 0);
  if (fd < 0) return Win32Error(errno);
  timeval patience = {kConnectPatienceSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  sockaddr_un address;
  socklen_t length = EventAddress(name, &address);
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    uint32_t error = Win32Error(errno);
    close(fd);
    return error;
  }
  if (!PeerMayHoldEvents(fd)) {
    close(fd);
    return ERROR_EVENT_NOT_FOUND;
  }
  event->handle_ = fd;
  return 0;
}

uint32_t SignalNamedEvent(const NamedEvent& event) {
  if (!event.IsOpen()) return 6;  // ERROR_INVALID_HANDLE
  char byte = 1;
  if (send(static_cast<int>(event.handle_), &byte, 1, MSG_NOSIGNAL) != 1) return Win32Error(errno);
  return 0;
}

uint32_t CreateNamedEvent(const char* name, NamedEvent* event) {
  event->Close();
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Win32Error(errno);
  sockaddr_un address;
  socklen_t length = EventAddress(name, &address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) < 0 || listen(fd, SOMAXCONN) < 0) {
    uint32_t error = Win32Error(errno);
    close(fd);
    return error;
  }
  event->handle_ = fd;
  return 0;
}

uint32_t WaitNamedEvent(const NamedEvent& event, uint32_t milliseconds, bool* signalled) {
  *signalled = false;
  if (!event.IsOpen()) return 6;  // ERROR_INVALID_HANDLE
  int listener = static_cast<int>(event.handle_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int ready = WaitReadable(listener, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0) return Win32Error(errno);
    if (ready == 0) return 0;
    if (AcceptSignal(listener)) {
      *signalled = true;
      return 0;
    }
  }
}

}  // namespace system

}  // namespace os
