#pragma once

#include <string>

// JSON text forms for the machine-readable result.
namespace os {

// text as a JSON string, quotes included. Valid UTF-8 passes through; control
// characters, quotes and backslashes are escaped; every byte that is not part
// of a valid UTF-8 sequence becomes U+FFFD, so that the document is always
// valid UTF-8 (text in a Windows code page is converted before it comes here).
std::string JsonString(const std::string& text);

}  // namespace os
