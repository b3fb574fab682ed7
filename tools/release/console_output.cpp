/*
 * Sends text to the standard streams, as UTF-16 when the stream is a console and as UTF-8 bytes
 * when it is redirected. One flag, set once and not cleared, moves ordinary lines to standard
 * error, so it has to be set before the first of them is printed.
 */
#include "release/console_output.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "base/utf.h"

namespace orv::release {
namespace {

bool jsonOnStandardOutput = false;

void PrintBytes(HANDLE stream, std::string_view bytes) {
  DWORD written = 0;
  ::WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Print(DWORD which, std::wstring_view text) {
  const HANDLE stream = ::GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  DWORD written = 0;
  // GetConsoleMode succeeds only on a console handle, which is the whole test; the mode itself is
  // not used.
  if (::GetConsoleMode(stream, &mode)) {
    ::WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  PrintBytes(stream, EncodeUtf8(text));
}

}  // namespace

void PrintOut(std::wstring_view text) { Print(jsonOnStandardOutput ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, text); }
void PrintError(std::wstring_view text) { Print(STD_ERROR_HANDLE, text); }

void KeepStandardOutputForJson() { jsonOnStandardOutput = true; }

void PrintJson(std::string_view document) {
  const HANDLE stream = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  // A console shows UTF-16; the document is ASCII and UTF-8 text either way.
  DWORD mode = 0;
  if (::GetConsoleMode(stream, &mode)) {
    // A document that is not valid UTF-8 becomes empty text here, for which Print writes nothing.
    Print(STD_OUTPUT_HANDLE, DecodeUtf8(document).value_or(L""));
    return;
  }
  PrintBytes(stream, document);
}

}  // namespace orv::release
