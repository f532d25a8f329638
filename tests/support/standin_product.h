#pragma once

#include <memory>
#include <string>

#include "support/run_program.h"

namespace support {

// The stand-in product (tools/standin) for full removal runs: it holds the
// product's lock and stops when asked. Names are unique to this test
// process, so tests can run in parallel. Whatever still runs when the object
// goes away is stopped through the stop file, and a registered service is
// removed.
class StandinProduct {
 public:
  // Keeps its marker and stop files in dir; systemDir is the Linux build's
  // system directory, where the service is registered.
  StandinProduct(const std::string& dir, const std::string& systemDir);
  ~StandinProduct();
  StandinProduct(const StandinProduct&) = delete;
  StandinProduct& operator=(const StandinProduct&) = delete;

  // The manifest's product lines naming this service and lock.
  std::string ProductLines() const;

  // Registers the product's service and starts it (Windows: the service
  // control manager; Linux, which has none: the command line registered
  // under RunServices, started here as the manager would). True once the
  // lock is held.
  bool RunAsService(bool ignoreStop = false);

  // Starts an instance that runs as a plain application. True once the lock
  // is held.
  bool RunAsApplication(bool ignoreStop = false);

  // The starts and stops so far, one word a line ("start", "stop").
  std::string Marker() const;

  // Waits until the marker reads exactly text.
  bool WaitForMarker(const std::string& text, double seconds = 20) const;

 private:
  std::string Command(bool asService, bool ignoreStop) const;
  void StopAll();

  std::string dir_, systemDir_, name_, marker_, stopFile_;
  std::unique_ptr<Child> application_;
  bool registered_ = false;
};

}  // namespace support
