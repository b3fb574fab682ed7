// What orv-release prints. A console gets UTF-16 through WriteConsoleW; a pipe
// or a file gets UTF-8 bytes, so Chinese names survive redirection whatever
// the code page.
#pragma once

#include <string_view>

namespace orv::release {

void PrintOut(std::wstring_view text);
void PrintError(std::wstring_view text);

// With --json the summary is the whole of standard output, for a script to
// read: from this call on, PrintOut's lines (progress, notes) go to standard
// error and PrintJson alone writes to standard output.
void KeepStandardOutputForJson();
// `document` (UTF-8) to standard output.
void PrintJson(std::string_view document);

}  // namespace orv::release
