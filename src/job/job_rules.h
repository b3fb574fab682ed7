// Text and number rules of the update job. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::job {

// The start of `text` up to and including the last `ch`; empty when `ch` does not occur.
std::wstring PrefixUpToLast(std::wstring_view text, wchar_t ch);

// The transfer's percent: bytes / announced x 100, truncated toward zero;
// nullopt when nothing was announced.
std::optional<int> TransferPercent(std::int64_t bytes, std::int64_t announced);

// Whether a transfer's new `percent` goes to the progress bar now, `sinceShownMs`
// after the bar was last given one. A bar repaints at most once a frame, and
// each value costs the job a wait for the UI thread: values that would be
// overtaken within the frame are left out, but a transfer's start and end
// (0 and 100) always show.
inline constexpr std::uint64_t kProgressFrameMs = 40;
bool ShowsPercentNow(int percent, std::uint64_t sinceShownMs);

// How many file transfers the download stage keeps in flight, from the
// client's setting: a whole number from 1 (one after another) up to
// kMostTransfersInFlight; anything else, or none, gives the default.
inline constexpr unsigned kDefaultTransfersInFlight = 4;
inline constexpr unsigned kMostTransfersInFlight = 16;
unsigned TransfersInFlight(std::wstring_view setting);

// Which row of the main-version table applies.
enum class MainVersionCase {
  kAlreadyNewest,   // equal (also both empty) and not update-all: stop
  kBothKnown,       // both non-empty: go on
  kLocalUnknown,    // only the server's known: go on
  kServerUnknown,   // the server's empty: go on without a line
};
MainVersionCase CompareMainVersions(std::wstring_view local, std::wstring_view server, bool updateAll);

}  // namespace orv::job
