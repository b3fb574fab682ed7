// A path below a folder taken apart into the names a walk from that folder
// opens one by one. Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The names of `path` below `folder` ("C:\Orv" and "C:\Orv\sub\a.dll" give
// "sub", "a.dll"), the folder matched with ASCII letters folded and either
// separator taken; empty for the folder itself. nullopt when `path` is not
// inside `folder` or a part is no plain name (IsPlainName: "..", ".", an
// empty part, a device or a stream name). Neither is normalized first.
std::optional<std::vector<std::wstring>> NamesBelow(std::wstring_view folder, std::wstring_view path);

}  // namespace orv
