#pragma once

#include <string>

// JSON text forms for the machine-readable result.
namespace os {

// text as a JSON string, quotes included. Valid UTF-8 passes through; control
// characters, quotes and backslashes are escaped; every byte that is not part
// of a valid UTF-8 sequence (a path in a Windows code page) becomes the code
// point of the same number, so that the document is always valid JSON.
std::string JsonString(const std::string& text);

}  // namespace os
