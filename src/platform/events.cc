// What a named event does alike on both targets: its ownership of the handle.
// Each backend closes the handle its own way (NamedEvent::Close).
#include "platform/events.h"

namespace os {

NamedEvent::NamedEvent(NamedEvent&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

NamedEvent::~NamedEvent() { Close(); }

}  // namespace os
