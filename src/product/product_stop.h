#pragma once

// Stopping the product before a removal run changes files, and starting its
// service again afterwards, by the names the manifest gives.

// The product's names; any may be null.
struct ProductNames {
  const char* serviceName;  // the service, in the service manager
  const char* lockName;     // the lock (a named event) its instances hold
  const char* longName;     // the name messages show
};

// Seconds that each stop attempt, of the service and of an application, may take.
constexpr int PRODUCT_STOP_TIMEOUT = 60;

// Stops the product's service and every instance that holds its lock.
// 1 when a service was stopped and nothing failed, 2 when no service was
// stopped and nothing failed, 0 when an instance would not stop. A preview
// only says what it would stop, once.
int StopProduct(const ProductNames& names, bool preview);

// One pass: stops the service, else an instance holding the lock. 1 when the
// service ran and stopped, 2 when no service was stopped and the lock is free
// or was given up, 0 when the lock is held and the instance did not stop.
int StopProductInstance(const ProductNames& names, const char* service, const char* lock,
                        bool preview);

// Starts the product's service again; a failure shows only in the service
// module's progress lines.
void RestartProduct(const ProductNames& names);
