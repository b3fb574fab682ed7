// --expires-in: how long a signed manifest stays believed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml_reader.h"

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

// Why a release that follows `previous` (the last release's manifest, named
// `previousName`) cannot be written without --expires-in, or empty when it
// can: once an installation holds a release that expires it refuses every
// later manifest without an expiry, so a forgotten option would cut off every
// installation of the previous release for good.
std::wstring ExpiryCarriedForward(const xml::Document& previous, const std::wstring& previousName,
                                  const std::optional<std::wstring>& option);

}  // namespace orv::release
