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


// Which row of the main-version table applies.
enum class MainVersionCase {
  kAlreadyNewest,   // equal (also both empty) and not update-all: stop
  kBothKnown,       // both non-empty: go on
  kLocalUnknown,    // only the server's known: go on
  kServerUnknown,   // the server's empty: go on without a line
};
MainVersionCase CompareMainVersions(std::wstring_view local, std::wstring_view server, bool updateAll);

}  // namespace orv::job
