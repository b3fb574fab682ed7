/*
 * Sends text to one of the two standard streams, choosing the encoding by what the stream is
 * connected to.
 */
#include "release/console_output.h"

#include <windows.h>

#include <string>

#include "base/utf.h"

namespace orv::release {
namespace {

void Print(DWORD which, std::wstring_view text) {
  const HANDLE stream = ::GetStdHandle(which);
  // A process may have no standard stream at all; the text is then dropped without an error.
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  DWORD written = 0;
  // GetConsoleMode succeeds only on a console handle, which makes it the test for redirection.
  if (::GetConsoleMode(stream, &mode)) {
    ::WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = EncodeUtf8(text);
  ::WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void PrintOut(std::wstring_view text) { Print(STD_OUTPUT_HANDLE, text); }
void PrintError(std::wstring_view text) { Print(STD_ERROR_HANDLE, text); }

}  // namespace orv::release
