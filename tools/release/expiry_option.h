// --expires-in: how long a signed manifest stays believed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::release {

// A whole number followed by d (days), h (hours) or m (minutes), "30d" or
// "12h", at least a minute and at most ten years; nullopt for anything else.
std::optional<std::int64_t> ReadDuration(std::wstring_view text);

// The `expires` value for a manifest signed `now` (seconds since the epoch)
// to last `duration`; nullopt, with `error`, when --expires-in is malformed.
// No value (and no error) when the option was not given.
struct ExpiryChoice {
  std::optional<std::wstring> expires;
  std::wstring error;
};
ExpiryChoice ChooseExpiry(const std::optional<std::wstring>& option, std::int64_t now);

}  // namespace orv::release
