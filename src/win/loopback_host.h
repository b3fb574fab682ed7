// Whether a URL's host stays on this machine: the names and address forms
// that Windows' resolver takes for a loopback address. No <windows.h>: it
// builds with the host compiler too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::win {

// An IPv4 address in any form inet_aton and Windows' resolver accept: one to
// four parts separated by ".", each decimal, octal (a leading "0") or
// hexadecimal ("0x"), the last part filling the bytes left ("127.1" is
// 127.0.0.1, "2130706433" and "0x7f000001" are too). Nullopt for anything
// else, a trailing "." and parts out of range included.
std::optional<std::uint32_t> ReadIpv4Address(std::wstring_view text);

// An IPv6 address as written in a URL's host, without brackets: eight groups
// of up to four hexadecimal digits, one "::" for a run of zero groups, and
// optionally a dotted IPv4 address as the last two groups ("::ffff:127.0.0.1").
// Nullopt for anything else (a zone "%..." included).
std::optional<std::array<std::uint8_t, 16>> ReadIpv6Address(std::wstring_view text);

// True for "localhost" (or "localhost."), any IPv4 address in 127.0.0.0/8,
// "::1", and an IPv4-mapped IPv6 address of 127.0.0.0/8; brackets around an
// IPv6 address and the case of letters do not matter.
bool IsLoopbackHost(std::wstring_view host);

}  // namespace orv::win
