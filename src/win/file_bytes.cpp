/*
 * Loads a file into a string through a 64 KiB block, giving nullopt if opening, sizing or reading
 * fails.
 */
#include "win/file_bytes.h"

#include <windows.h>

#include "win/handle.h"

namespace orv::win {

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return std::nullopt;
  std::string bytes;
  // Just a hint to spare regrowth; the loop below decides the length.
  bytes.reserve(static_cast<size_t>(size.QuadPart));
  // Read until the end rather than trusting the size: the file may change meanwhile.
  char block[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), block, sizeof block, &got, nullptr)) return std::nullopt;
    // A read that succeeds with zero bytes marks the end of the file.
    if (got == 0) break;
    bytes.append(block, got);
  }
  return bytes;
}

}  // namespace orv::win
