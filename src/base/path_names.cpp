/*
 * Matches the folder against the start of the path as text, then cuts the rest at each separator
 * and checks every name.
 */
#include "base/path_names.h"

#include "base/path_rules.h"
#include "base/text_rules.h"

namespace orv {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring_view WithoutTrailingSeparators(std::wstring_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<std::vector<std::wstring>> NamesBelow(std::wstring_view folder, std::wstring_view path) {
  folder = WithoutTrailingSeparators(folder);
  path = WithoutTrailingSeparators(path);
  // A folder of separators alone is empty by now; it is refused, since it would match the start of
  // any path.
  if (folder.empty() || path.size() < folder.size() || !EqualFoldingAscii(path.substr(0, folder.size()), folder)) {
    return std::nullopt;
  }
  std::wstring_view rest = path.substr(folder.size());
  std::vector<std::wstring> names;
  if (rest.empty()) return names;
  // "C:\Orv" is not a folder of "C:\Orvx\a.dll".
  if (!IsSeparator(rest.front())) return std::nullopt;
  // One separator goes here, so "C:\Orv\\a.dll" gives an empty name next and is refused by
  // IsPlainName.
  rest.remove_prefix(1);
  while (true) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring_view name = rest.substr(0, end);
    if (!IsPlainName(name)) return std::nullopt;
    names.emplace_back(name);
    if (end == rest.size()) return names;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace orv
