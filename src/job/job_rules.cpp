/*
 * Pure functions that turn text and numbers into the update job's decisions; they share no state
 * and can be called in any order.
 */
#include "job/job_rules.h"

#include <algorithm>

#include "base/text_rules.h"
#include "base/whole_number.h"

namespace orv::job {

std::wstring PrefixUpToLast(std::wstring_view text, wchar_t ch) {
  const size_t last = text.rfind(ch);
  // The + 1 keeps the found character: "a/b/c" cut at '/' gives "a/b/".
  return last == std::wstring_view::npos ? std::wstring() : std::wstring(text.substr(0, last + 1));
}

std::optional<int> TransferPercent(std::int64_t bytes, std::int64_t announced) {
  if (announced == 0) return std::nullopt;
  // Divide first, then multiply, in extended precision, then truncate.
  const long double percent = static_cast<long double>(bytes) / static_cast<long double>(announced) * 100.0L;
  // 2 of 3 bytes gives 66, not 67; more bytes than announced gives a value above 100, as nothing
  // is clamped here.
  return static_cast<int>(percent);
}

bool ShowsPercentNow(int percent, std::uint64_t sinceShownMs) {
  return percent <= 0 || percent >= 100 || sinceShownMs >= kProgressFrameMs;
}

MainVersionCase CompareMainVersions(std::wstring_view local, std::wstring_view server, bool updateAll) {
  const std::wstring l = Trim(local);
  const std::wstring s = Trim(server);
  // Two empty versions with updateAll set pass this test and end as kServerUnknown.
  if (SameValue(l, s) && !updateAll) return MainVersionCase::kAlreadyNewest;
  if (!l.empty() && !s.empty()) return MainVersionCase::kBothKnown;
  if (l.empty() && !s.empty()) return MainVersionCase::kLocalUnknown;
  return MainVersionCase::kServerUnknown;
}

unsigned TransfersInFlight(std::wstring_view setting) {
  const std::optional<std::uint64_t> number = ReadWholeNumber(setting);
  if (!number || *number == 0) return kDefaultTransfersInFlight;
  // The minimum is taken in 64 bits before narrowing, so a huge setting becomes 16 instead of
  // wrapping to some small number.
  return static_cast<unsigned>(std::min<std::uint64_t>(*number, kMostTransfersInFlight));
}

}  // namespace orv::job
