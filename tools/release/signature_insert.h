// Placing a signature into a manifest's bytes without touching the rest, so a
// hand-written manifest keeps its encoding, layout and comments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::release {

// `bytes` is a well-formed manifest in an ASCII-compatible encoding (UTF-8,
// GBK, a windows-125x code page, ...). The text of RootNode's first child
// element `signature` becomes `signature`; without one, a new
// <signature>...</signature> goes just before </RootNode> (on a line of its
// own when </RootNode> starts a line). nullopt and a reason when the markup
// gives no place for it. The caller checks the result by parsing it.
std::optional<std::string> PlaceSignature(std::string_view bytes, std::string_view signature, std::wstring& error);

// The same for any value element of RootNode: the text of its first child
// element `name` becomes `value` (ASCII, nothing to escape), or a new
// <name>value</name> goes just before </RootNode>.
std::optional<std::string> PlaceRootValue(std::string_view bytes, std::string_view name, std::string_view value,
                                          std::wstring& error);

}  // namespace orv::release
