/*
 * Bridges Windows and Unix file names by looking up Wine's conversion functions at run time, and
 * reads the settings and port files the Python helpers depend on. Whether those functions exist is
 * also the test for running under Wine, so no build switch is needed.
 */
#include "support/python_helpers.h"

#include <windows.h>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "base/utf.h"
#include "support/temp_folder.h"

namespace orv::test {
namespace {

// Wine's own exports, present only when running under Wine. Both return memory
// of the process heap.
using UnixNameOf = char*(CDECL*)(const wchar_t*);
using DosNameOf = wchar_t*(CDECL*)(const char*);

// Null when kernel32 has no such export; callers must check before calling the result.
template <typename Function>
Function WineExport(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

// Wine's returned strings must go back to the process heap, not to delete or free.
struct HeapText {
  void operator()(void* p) const { ::HeapFree(::GetProcessHeap(), 0, p); }
};

}  // namespace

std::optional<std::wstring> UnixPathOf(const std::wstring& windowsPath) {
  const auto convert = WineExport<UnixNameOf>("wine_get_unix_file_name");
  if (!convert) return windowsPath;  // not Wine: Python takes Windows paths
  std::unique_ptr<char, HeapText> unix(convert(windowsPath.c_str()));
  if (!unix) return std::nullopt;
  return DecodeUtf8(unix.get());  // Wine names Unix files in UTF-8
}

std::optional<std::wstring> DosPathOf(const std::string& unixPath) {
  const auto convert = WineExport<DosNameOf>("wine_get_dos_file_name");
  if (!convert) return std::nullopt;
  std::unique_ptr<wchar_t, HeapText> dos(convert(unixPath.c_str()));
  if (!dos) return std::nullopt;
  return std::wstring(dos.get());
}

std::string PythonUnixPath() {
  const char* configured = std::getenv("ORV_PYTHON");
  // A variable that is set but empty counts as unset.
  return configured && *configured ? configured : "/usr/bin/python3";
}

std::optional<unsigned short> ReadPortFile(const std::wstring& portFile) {
  const std::string text = ReadFileBytes(portFile);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Parsing stops at the first non-digit, so "8080\n" gives 8080; an empty file, "0" and "70000"
  // all give nullopt.
  if (error != std::errc() || end == text.data() || port == 0 || port > 65535) return std::nullopt;
  return static_cast<unsigned short>(port);
}

}  // namespace orv::test
