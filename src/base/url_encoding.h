// Turning URL text as it appears in settings and manifests into text that may
// go on a request line. Platform-free.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Percent-encodes, as UTF-8 bytes, every character that may not appear in a URL:
// controls, space, non-ASCII and the ASCII characters outside RFC 3986's
// unreserved and reserved sets ("<>\^`{|} and the backslash). "%" stays as
// it is, so text that is already encoded passes unchanged. A backslash becomes
// %5C rather than "/": the address is sent as written, and the server decides
// what a backslash in a path means. An unpaired surrogate is encoded as U+FFFD.
std::wstring EncodeUrlText(std::wstring_view url);

}  // namespace orv
