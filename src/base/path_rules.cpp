/*
 * Decides on path text alone, without asking the file system, so links are not followed.
 * IsPlainName judges one name with the help of IsDeviceName; NormalizeDrivePath applies it to each
 * part it keeps, and to a server and share. IsInsideFolder compares two paths only after both have
 * been normalized.
 */
#include "base/path_rules.h"

#include <vector>

#include "base/text_rules.h"

namespace orv {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The superscript digits one, two and three, which Windows also takes as the
// number of a COM or LPT device.
bool IsSuperscriptDigit(wchar_t c) { return c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3'; }

}  // namespace

bool IsDeviceName(std::wstring_view name) {
  // Windows can take a device name with an extension for the device as well, so only the text
  // before the first '.' or ':' counts: "nul.txt" and "CON .log" are both devices.
  std::wstring_view base = name.substr(0, name.find_first_of(L".:"));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  while (!base.empty() && base.front() == L' ') base.remove_prefix(1);
  for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (EqualFoldingAscii(base, device)) return true;
  }
  // A port has one digit: "COM10" has five characters and is an ordinary name.
  if (base.size() != 4) return false;
  const std::wstring_view stem = base.substr(0, 3);
  return (EqualFoldingAscii(stem, L"COM") || EqualFoldingAscii(stem, L"LPT")) &&
         (IsDigit(base[3]) || IsSuperscriptDigit(base[3]));
}

bool IsPlainName(std::wstring_view name) {
  // Windows drops trailing dots and spaces, so "a.dll." would open "a.dll" under a second name.
  // This also refuses "." and "..".
  if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
  if (name.find_first_of(L"\\/:*?\"<>|") != std::wstring_view::npos) return false;
  for (const wchar_t c : name) {
    if (c < 32) return false;
  }
  return !IsDeviceName(name);
}

std::optional<std::wstring> NormalizeDrivePath(std::wstring_view path) {
  // The root that ".." never leaves: "C:" or "\\server\share".
  std::wstring root;
  size_t start = 0;
  // The separator is required, because "C:a" is relative to the drive's current folder.
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
    root = path.substr(0, 2);
    start = 3;
  } else if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const size_t serverEnd = path.find_first_of(L"\\/", 2);
    if (serverEnd == std::wstring_view::npos) return std::nullopt;
    const std::wstring_view server = path.substr(2, serverEnd - 2);
    size_t shareEnd = path.find_first_of(L"\\/", serverEnd + 1);
    if (shareEnd == std::wstring_view::npos) shareEnd = path.size();
    const std::wstring_view share = path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    // "\\?\" and "\\.\" lead past every rule of the path's text; "\\..\"
    // names no server.
    if (!IsPlainName(server) || !IsPlainName(share)) return std::nullopt;
    root = L"\\\\";
    root.append(server).append(L"\\").append(share);
    start = shareEnd + 1;
  } else {
    return std::nullopt;
  }
  std::vector<std::wstring_view> parts;
  // After the last part start is one past the end, which stops the loop; at exactly the end the
  // part is empty and skipped.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // Refused, not held at the root: in "C:\a\..\..\b" the first ".." removes "a" and the second
      // finds nothing to remove.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    if (!IsPlainName(part)) return std::nullopt;
    parts.push_back(part);
  }
  std::wstring normalized = root;
  // Only a bare root ends in a separator: "C:\a\.." gives "C:\".
  if (parts.empty()) return normalized + L"\\";
  for (const std::wstring_view part : parts) {
    normalized += L'\\';
    normalized += part;
  }
  return normalized;
}

std::wstring_view ParentFolderOf(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash);
}

std::wstring_view LastPartOf(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

bool IsInsideFolder(std::wstring_view folder, std::wstring_view path) {
  const std::optional<std::wstring> outer = NormalizeDrivePath(folder);
  const std::optional<std::wstring> inner = NormalizeDrivePath(path);
  if (!outer || !inner) return false;
  // A drive's root already ends in its separator.
  const std::wstring prefix = outer->back() == L'\\' ? *outer : *outer + L"\\";
  // The prefix ends in a separator, so "C:\Orvx\a" is not inside "C:\Orv", and the size test keeps
  // a folder from being inside itself.
  return inner->size() > prefix.size() &&
         EqualFoldingAscii(std::wstring_view(*inner).substr(0, prefix.size()), prefix);
}

}  // namespace orv
