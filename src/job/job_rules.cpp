#include "job/job_rules.h"

#include "base/text_rules.h"

namespace orv::job {

std::wstring PrefixUpToLast(std::wstring_view text, wchar_t ch) {
  const size_t last = text.rfind(ch);
  return last == std::wstring_view::npos ? std::wstring() : std::wstring(text.substr(0, last + 1));
}

std::optional<int> TransferPercent(std::int64_t bytes, std::int64_t announced) {
  if (announced == 0) return std::nullopt;
  // Divide first, then multiply, in extended precision, then truncate.
  const long double percent = static_cast<long double>(bytes) / static_cast<long double>(announced) * 100.0L;
  return static_cast<int>(percent);
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Every component between separators is non-empty and not ".."; one trailing
// separator is allowed (a folder is written with its trailing backslash).
bool ComponentsInside(std::wstring_view path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring_view component = path.substr(start, end - start);
    if (component.empty() || component == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool IsPlaceInside(std::wstring_view fileName, std::wstring_view dir) {
  if (fileName.find(L':') != std::wstring_view::npos || dir.find(L':') != std::wstring_view::npos) return false;
  for (wchar_t c : fileName) {
    if (IsSeparator(c)) return false;
  }
  if (fileName == L"..") return false;
  if (!dir.empty() && IsSeparator(dir.front())) return false;
  return ComponentsInside(dir);
}

MainVersionCase CompareMainVersions(std::wstring_view local, std::wstring_view server, bool updateAll) {
  const std::wstring l = Trim(local);
  const std::wstring s = Trim(server);
  if (SameValue(l, s) && !updateAll) return MainVersionCase::kAlreadyNewest;
  if (!l.empty() && !s.empty()) return MainVersionCase::kBothKnown;
  if (l.empty() && !s.empty()) return MainVersionCase::kLocalUnknown;
  return MainVersionCase::kServerUnknown;
}

}  // namespace orv::job
