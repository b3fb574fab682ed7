/*
 * Gives each release file a version text. Programs and libraries use the numbers in their version
 * resource; if there are none, or the file is of another kind, the start of its SHA-256 serves
 * instead.
 */
#include "release/file_version.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/text_rules.h"

namespace orv::release {
namespace {

bool HasVersionedExtension(const std::wstring& fileName) {
  const size_t dot = fileName.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  // The dot stays in the extension, and upper-casing lets "Tool.Exe" match.
  const std::wstring extension = AsciiUpper(fileName.substr(dot));
  return extension == L".EXE" || extension == L".DLL";
}

}  // namespace

std::optional<std::wstring> FileVersionResource(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The root block "\\" holds the fixed file information. `info` points into `block`, so it is
  // usable only while that vector lives.
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE) {
    return std::nullopt;
  }
  // Each 32-bit half packs two 16-bit numbers: 0x00020005 in the upper half gives "2.5".
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
         L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
}

std::wstring ReleaseVersion(const std::wstring& path, const std::wstring& fileName, const std::string& sha256Hex) {
  if (HasVersionedExtension(fileName)) {
    if (std::optional<std::wstring> version = FileVersionResource(path)) return *version;
  }
  // Hexadecimal digits are ASCII, so copying char to wchar_t is enough.
  return std::wstring(sha256Hex.begin(), sha256Hex.begin() + std::min<size_t>(16, sha256Hex.size()));
}

}  // namespace orv::release
