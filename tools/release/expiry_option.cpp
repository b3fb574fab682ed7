/*
 * Turns the text of --expires-in into a time stamp counted from the moment of signing, and refuses
 * a release that would drop the expiry its predecessor carried.
 */
#include "release/expiry_option.h"

#include "base/utc_time.h"
#include "base/whole_number.h"
#include "manifest/manifest_reader.h"

namespace orv::release {

std::optional<std::int64_t> ReadDuration(std::wstring_view text) {
  if (text.size() < 2) return std::nullopt;
  std::int64_t unit = 0;
  switch (text.back()) {
    case L'd': unit = 86400; break;
    case L'h': unit = 3600; break;
    case L'm': unit = 60; break;
    default: return std::nullopt;
  }
  const std::optional<std::uint64_t> count = ReadWholeNumber(text.substr(0, text.size() - 1));
  constexpr std::int64_t kTenYears = 3653 * std::int64_t{86400};
  // The limit is divided by the unit before anything is multiplied, so the product cannot
  // overflow. For h the highest count is 87672, which is 3653 days, and 12h passes and gives 43200
  // seconds.
  if (!count || *count == 0 || *count > static_cast<std::uint64_t>(kTenYears / unit)) return std::nullopt;
  return static_cast<std::int64_t>(*count) * unit;
}

ExpiryChoice ChooseExpiry(const std::optional<std::wstring>& option, std::int64_t now) {
  if (!option) return {};
  const std::optional<std::int64_t> duration = ReadDuration(*option);
  if (!duration) {
    return {std::nullopt, L"--expires-in takes a whole number of days, hours or minutes, such as 30d, 12h or 90m "
                          L"(at most ten years), not \"" + *option + L"\""};
  }
  return {FormatUtcTime(now + *duration), {}};
}

std::wstring ExpiryCarriedForward(const xml::Document& previous, const std::wstring& previousName,
                                  const std::optional<std::wstring>& option) {
  // Only the option's presence counts here; a malformed one is reported by ChooseExpiry.
  if (option) return {};
  const std::optional<xml::Node> root = manifest::FindChild(previous.Top(), manifest::kRootNode);
  if (!root || !manifest::FindChild(*root, manifest::kExpires)) return {};
  return previousName + L" carries an expiry, and installations that hold it refuse every later manifest "
                        L"without one: give --expires-in (30d, 12h or 90m) for this release as well";
}

}  // namespace orv::release
