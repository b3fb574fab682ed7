// Which file names a release may carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::release {

// The updater never replaces itself: entries of this name are left out.
bool IsUpdaterExecutable(std::wstring_view fileName);

// Why `fileName` in `dir` cannot be an entry of a signed release, or nullopt
// when it can: a place outside the installation folder (as the updater judges
// it), a TAB or line break (the signed text cannot carry them), a character
// XML cannot carry, or blanks at either end (readers trim them away, so the
// updater would write another file).
std::optional<std::wstring> RefuseName(std::wstring_view fileName, std::wstring_view dir);

}  // namespace orv::release
