// The text Windows gives for one of its error codes (GetLastError's or
// WSAGetLastError's), in UTF-8, for failure messages. Built on Windows only.
#pragma once

#include <string>

namespace tb {

// The system's message without its trailing line break, followed by the
// code: "Access is denied. (Windows error 5)" for WindowsErrorText(5,
// "Windows"). `source` names the API family the code comes from.
std::string WindowsErrorText(unsigned long code, const char* source);

}  // namespace tb
