// Error codes of Windows and WinHTTP as text for developers' messages.
#pragma once

#include <string>

namespace orv::win {

// The system's text for the code where it has one, always followed by the number,
// e.g. "the operation timed out (error 12002)".
std::wstring DescribeSystemError(unsigned long code);

}  // namespace orv::win
