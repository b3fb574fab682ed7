// Points in time as releases carry them: whole seconds since 1970-01-01
// 00:00:00 UTC, written "YYYY-MM-DDTHH:MM:SSZ". Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Exactly "YYYY-MM-DDTHH:MM:SSZ" (four-digit year from 1970, a real calendar
// date, hours 00-23, minutes and seconds 00-59); nullopt for anything else,
// so that a publisher's typing slip is refused and not read as another time.
std::optional<std::int64_t> ReadUtcTime(std::wstring_view text);

// The same form; times before 1970 or past year 9999 are clamped to those ends.
std::wstring FormatUtcTime(std::int64_t secondsSinceEpoch);

// The system clock, as seconds since the epoch.
std::int64_t UtcNow();

}  // namespace orv
