/*
 * Tells by content whether a file holds a private key, and by extension whether its name suggests
 * one. The two tests are independent of each other.
 */
#include "release/secret_files.h"

#include <windows.h>

#include "base/text_rules.h"
#include "manifest/manifest_signature.h"
#include "release/secret.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {
// A key file is one line of 128 characters; room for blanks and line breaks around it.
constexpr ULONGLONG kLargestKeyFile = 1024;
}  // namespace

bool HoldsPrivateKey(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return false;
  // Both halves are needed: a file of exactly 4 GiB has a low half of 0 and would otherwise pass
  // as tiny and be read whole.
  const ULONGLONG size = (ULONGLONG{attributes.nFileSizeHigh} << 32) | attributes.nFileSizeLow;
  if (size > kLargestKeyFile) return false;
  std::optional<std::string> bytes = win::ReadWholeFile(path);
  if (!bytes) return false;
  const Secret contents(std::move(*bytes));
  const std::optional<std::string> key = manifest::ParsePrivateKey(contents.Bytes());
  if (!key) return false;
  const Secret wiped(std::move(*key));
  return true;
}

bool LooksLikeKeyName(std::wstring_view fileName) {
  const size_t dot = fileName.rfind(L'.');
  if (dot == std::wstring_view::npos) return false;
  // The extension includes its dot and starts at the last one, so "a.key.bak" does not match.
  const std::wstring extension = AsciiUpper(fileName.substr(dot));
  return extension == L".KEY" || extension == L".PEM" || extension == L".PFX" || extension == L".P12";
}

}  // namespace orv::release
