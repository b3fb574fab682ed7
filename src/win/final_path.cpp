#include "win/final_path.h"

#include <windows.h>

#include "base/path_rules.h"
#include "win/handle.h"

namespace orv::win {
namespace {

// The final name of what exists at `path`; empty when it cannot be opened.
std::wstring FinalNameOf(const std::wstring& path) {
  // No access asked: neither sharing nor the file's security gets in the way.
  FileHandle handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::wstring();
  std::wstring name(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle.Get(), name.data(), static_cast<DWORD>(name.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.assign(length + 1, L'\0');
    if (attempt == 1) return std::wstring();
  }
  // "\\?\C:\a" is "C:\a"; "\\?\UNC\server\share\a" is "\\server\share\a".
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  if (name.compare(0, kUnc.size(), kUnc) == 0) return L"\\\\" + name.substr(kUnc.size());
  if (name.compare(0, kLocal.size(), kLocal) == 0) name.erase(0, kLocal.size());
  while (name.size() > 3 && name.back() == L'\\') name.pop_back();
  return name;
}

// "C:" alone is the drive's current folder; its root is "C:\".
void RootWithItsSeparator(std::wstring& path) {
  if (path.size() == 2 && path[1] == L':') path += L'\\';
}

}  // namespace

std::wstring FinalPath(const std::wstring& path) {
  std::wstring rest;
  std::wstring existing = path;
  while (existing.size() > 3 && (existing.back() == L'\\' || existing.back() == L'/')) existing.pop_back();
  RootWithItsSeparator(existing);
  for (int depth = 0; depth < 512 && !existing.empty(); ++depth) {
    std::wstring final = FinalNameOf(existing);
    if (!final.empty()) {
      if (!rest.empty() && final.back() != L'\\') final += L'\\';
      return final + rest;
    }
    std::wstring parent(ParentFolderOf(existing));
    RootWithItsSeparator(parent);
    if (parent.empty() || parent.size() >= existing.size()) break;
    const std::wstring last(LastPartOf(existing));
    rest = rest.empty() ? last : last + L"\\" + rest;
    existing = std::move(parent);
  }
  return path;
}

}  // namespace orv::win
