#include "support/folder_link.h"

#include <windows.h>

#include <optional>

#include "remote/child_process.h"
#include "support/python_helpers.h"

namespace orv::test {
namespace {

std::wstring WithoutSeparator(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// Starts the Unix program `program` (a full Unix path) with `arguments` and
// waits a while for it. Wine gives no usable exit code for a Unix program:
// callers look at what it did.
bool RunUnix(const std::wstring& program, const std::wstring& arguments) {
  std::wstring commandLine = remote::QuoteArgument(program) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::wstring image = L"Z:" + program;
  for (wchar_t& c : image) {
    if (c == L'/') c = L'\\';
  }
  if (!::CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

bool IsShownAsLink(const std::wstring& path) {
  for (int i = 0; i < 50; ++i) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    ::Sleep(20);
  }
  return false;
}

}  // namespace

bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  const std::wstring bareLink = WithoutSeparator(link);
  if (::CreateSymbolicLinkW(bareLink.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2)) {
    if (IsShownAsLink(bareLink)) return true;
    ::RemoveDirectoryW(bareLink.c_str());
    ::DeleteFileW(bareLink.c_str());
  }
  const std::optional<std::wstring> from = UnixPathOf(WithoutSeparator(target));
  const std::optional<std::wstring> to = UnixPathOf(bareLink);
  if (!from || !to || *from == WithoutSeparator(target)) return false;  // not Wine
  return RunUnix(L"/bin/ln", L"-s " + remote::QuoteArgument(*from) + L" " + remote::QuoteArgument(*to)) &&
         IsShownAsLink(bareLink);
}

bool SwapFolderForLink(const std::wstring& folder, const std::wstring& aside, const std::wstring& target) {
  const std::wstring bareFolder = WithoutSeparator(folder);
  const std::optional<std::wstring> unixFolder = UnixPathOf(bareFolder);
  const std::optional<std::wstring> unixAside = UnixPathOf(WithoutSeparator(aside));
  const std::optional<std::wstring> unixTarget = UnixPathOf(WithoutSeparator(target));
  if (!unixFolder || !unixAside || !unixTarget || *unixFolder == bareFolder) return false;
  const auto quoted = [](const std::wstring& path) { return L"'" + path + L"'"; };
  const std::wstring script = L"mv " + quoted(*unixFolder) + L" " + quoted(*unixAside) + L" && ln -s " +
                              quoted(*unixTarget) + L" " + quoted(*unixFolder);
  if (!RunUnix(L"/bin/sh", L"-c " + remote::QuoteArgument(script))) return false;
  // The folder may still be there for a moment: its name is watched until it is the link.
  for (int i = 0; i < 100; ++i) {
    const DWORD attributes = ::GetFileAttributesW(bareFolder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    ::Sleep(20);
  }
  return false;
}

}  // namespace orv::test
