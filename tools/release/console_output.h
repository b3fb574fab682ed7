// What orv-release prints. A console gets UTF-16 through WriteConsoleW; a pipe
// or a file gets UTF-8 bytes, so Chinese names survive redirection whatever
// the code page.
#pragma once

#include <string_view>

namespace orv::release {

void PrintOut(std::wstring_view text);
void PrintError(std::wstring_view text);

}  // namespace orv::release
