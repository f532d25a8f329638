#pragma once

#include "platform/registry.h"

namespace os {

// Whether every name below content can be written as it is: a value's name
// holds no NUL, and a sub-key's name is not empty and holds no NUL and no
// '\' (either would make the write land on another key or value).
bool RegistryNamesWritable(const RegistryKeyContent& content);

}  // namespace os
