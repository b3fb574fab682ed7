/*
 * Converts between a retired-file value and its parts, and judges separately whether the place may
 * be removed. Reading and writing both lower the digest's case, so digests from either side
 * compare equal as plain text.
 */
#include "manifest/retired_files.h"

#include <algorithm>

#include "base/text_rules.h"
#include "manifest/entry_rules.h"

namespace orv::manifest {
namespace {

constexpr size_t kDigestLength = 64;

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring LowerHex(std::wstring_view digest) {
  std::wstring lower(digest);
  for (wchar_t& c : lower) c = (c >= L'A' && c <= L'F') ? static_cast<wchar_t>(c | 0x20) : c;
  return lower;
}

}  // namespace

std::optional<RetiredFile> ReadRetiredValue(std::wstring_view value) {
  value = TrimView(value);
  // 66 characters at least: 64 digits, the space and one more. The length is tested first, so the
  // index 64 is in range.
  if (value.size() < kDigestLength + 2 || value[kDigestLength] != L' ') return std::nullopt;
  const std::wstring_view digest = value.substr(0, kDigestLength);
  if (!std::all_of(digest.begin(), digest.end(), IsHexDigit)) return std::nullopt;
  const std::wstring_view place = value.substr(kDigestLength + 1);
  const auto last = std::find_if(place.rbegin(), place.rend(), IsSeparator);
  // The distance from the last separator to rend is the index just after it: `a\b.txt` gives 2, so
  // dir `a\` and name `b.txt`. Without a separator it is 0 and dir is empty.
  const size_t nameStart = static_cast<size_t>(place.rend() - last);
  if (nameStart == place.size()) return std::nullopt;  // a folder, no file
  return RetiredFile{std::wstring(place.substr(nameStart)), std::wstring(place.substr(0, nameStart)), LowerHex(digest)};
}

std::wstring FormatRetiredValue(std::wstring_view dir, std::wstring_view fileName, std::wstring_view sha256) {
  std::wstring value = LowerHex(sha256);
  value.append(L" ").append(dir).append(fileName);
  return value;
}

bool MayRetire(std::wstring_view fileName, std::wstring_view dir, std::wstring_view updaterFolder) {
  if (fileName.empty() || IsUpdaterExecutable(fileName) || !IsPlaceInside(fileName, dir, updaterFolder)) return false;
  // With no dir the file name is itself the first component, so a file named like the data folder
  // is refused too.
  const std::wstring_view first = dir.empty() ? fileName : dir.substr(0, dir.find_first_of(L"\\/"));
  return !EqualFoldingAscii(first, kClientDataFolder);
}

}  // namespace orv::manifest
