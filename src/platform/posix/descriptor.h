#pragma once

#include <unistd.h>

namespace os {

// Owns a file descriptor and closes it when it goes out of scope; -1 holds
// nothing.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

}  // namespace os
