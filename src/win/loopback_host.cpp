/*
 * Decides from the text of a host alone, without any name lookup, whether it means this machine.
 * IsLoopbackHost strips brackets, compares the fixed names, then tries the IPv4 reader and after
 * it the IPv6 reader, and judges the resulting number or bytes instead of the spelling. Both
 * readers are strict: text they cannot read to its end gives nullopt, and a host that neither can
 * read is not loopback.
 */
#include "win/loopback_host.h"

#include <algorithm>
#include <cstddef>

#include "base/text_rules.h"

namespace orv::win {
namespace {

// Returns -1 for anything but a hexadecimal digit; callers with a smaller base must check the
// upper bound themselves.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// One part of an inet_aton address; more than 32 bits is refused on the way,
// so no digit run can overflow.
std::optional<std::uint64_t> ReadIpv4Part(std::wstring_view part) {
  // The prefix picks the base: "0x7f" is 127, "010" is 8, and a lone "0" stays decimal because the
  // octal case needs two characters.
  unsigned base = 10;
  if (part.size() >= 2 && part[0] == L'0' && (part[1] == L'x' || part[1] == L'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == L'0') {
    base = 8;
    part.remove_prefix(1);
  }
  // Catches an empty part, as in "1..2", and a bare "0x" whose prefix was just removed.
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const wchar_t c : part) {
    const int digit = HexValue(c);
    // The comparison with the base refuses "08" as octal and "1a" as decimal.
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return value;
}

// Four decimal parts of 0-255, as the last two groups of an IPv6 address.
std::optional<std::uint32_t> ReadDottedQuad(std::wstring_view text) {
  std::uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth part takes all the text left, so a fifth one is refused: in "1.2.3.4.5" it would
    // be "4.5", whose dot is not a digit.
    const std::size_t dot = i < 3 ? text.find(L'.') : text.size();
    if (dot == std::wstring_view::npos || dot == 0 || dot > 3) return std::nullopt;
    unsigned value = 0;
    for (const wchar_t c : text.substr(0, dot)) {
      if (c < L'0' || c > L'9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value > 255) return std::nullopt;
    address = address << 8 | value;
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return address;
}

// The groups of one side of "::" (or of the whole address), each of up to
// four hexadecimal digits; a dotted IPv4 address may end the last side.
bool ReadIpv6Groups(std::wstring_view text, bool last, std::array<std::uint16_t, 8>& groups, int& count) {
  count = 0;
  // An empty side is valid, since "::1" has nothing before the gap and "1::" nothing after it.
  if (text.empty()) return true;
  for (;;) {
    const std::size_t colon = text.find(L':');
    const std::wstring_view group = text.substr(0, colon);
    if (colon == std::wstring_view::npos && last && group.find(L'.') != std::wstring_view::npos) {
      const std::optional<std::uint32_t> v4 = ReadDottedQuad(group);
      // The IPv4 address takes two groups, so at most six may come before it.
      if (!v4 || count > 6) return false;
      groups[count++] = static_cast<std::uint16_t>(*v4 >> 16);
      groups[count++] = static_cast<std::uint16_t>(*v4 & 0xFFFF);
      return true;
    }
    // The count is checked before the write below, which keeps a ninth group out of the array. An
    // empty group means a stray colon, as in "1:" or ":1".
    if (group.empty() || group.size() > 4 || count == 8) return false;
    unsigned value = 0;
    for (const wchar_t c : group) {
      const int digit = HexValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups[count++] = static_cast<std::uint16_t>(value);
    if (colon == std::wstring_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::uint32_t> ReadIpv4Address(std::wstring_view text) {
  std::uint64_t parts[4];
  std::size_t count = 0;
  for (;;) {
    const std::size_t dot = text.find(L'.');
    // Reaching this with four parts stored means a dot followed the fourth, so the text is refused
    // before parts[4] could be written.
    if (count == 4) return std::nullopt;
    const std::optional<std::uint64_t> part = ReadIpv4Part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::wstring_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // Every part but the last is one byte; the last fills the bytes left.
  std::uint32_t address = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 255) return std::nullopt;
    address |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  }
  // With count parts, the last one covers 5 - count bytes. For "127.1" count is 2, so the last
  // part may use 24 bits, and 127 << 24 joined with 1 gives 0x7F000001. A single part has all 32
  // bits, a limit ReadIpv4Part has already enforced.
  const unsigned lastBits = 8 * static_cast<unsigned>(5 - count);
  if (lastBits < 32 && parts[count - 1] >> lastBits != 0) return std::nullopt;
  return address | static_cast<std::uint32_t>(parts[count - 1]);
}

std::optional<std::array<std::uint8_t, 16>> ReadIpv6Address(std::wstring_view text) {
  std::array<std::uint16_t, 8> head{}, tail{};
  int headCount = 0, tailCount = 0;
  const std::size_t gap = text.find(L"::");
  if (gap == std::wstring_view::npos) {
    // Without a gap nothing can be filled in, so all eight groups must be written out.
    if (!ReadIpv6Groups(text, true, head, headCount) || headCount != 8) return std::nullopt;
  } else {
    const std::wstring_view after = text.substr(gap + 2);
    if (after.find(L"::") != std::wstring_view::npos) return std::nullopt;
    if (!ReadIpv6Groups(text.substr(0, gap), false, head, headCount)) return std::nullopt;
    if (!ReadIpv6Groups(after, true, tail, tailCount)) return std::nullopt;
    // "::" stands for at least one zero group.
    if (headCount + tailCount > 7) return std::nullopt;
  }
  std::array<std::uint8_t, 16> bytes{};
  const auto put = [&bytes](int index, std::uint16_t group) {
    bytes[2 * index] = static_cast<std::uint8_t>(group >> 8);
    bytes[2 * index + 1] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (int i = 0; i < headCount; ++i) put(i, head[i]);
  for (int i = 0; i < tailCount; ++i) put(8 - tailCount + i, tail[i]);
  return bytes;
}

bool IsLoopbackHost(std::wstring_view host) {
  if (host.size() >= 2 && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  if (EqualFoldingAscii(host, L"localhost") || EqualFoldingAscii(host, L"localhost.")) return true;
  // Text that reads as IPv4 is settled here. The top byte alone decides, so "127.1" and
  // "2130706433" both count.
  if (const std::optional<std::uint32_t> v4 = ReadIpv4Address(host)) return *v4 >> 24 == 127;
  const std::optional<std::array<std::uint8_t, 16>> v6 = ReadIpv6Address(host);
  if (!v6) return false;
  const std::array<std::uint8_t, 16>& b = *v6;
  const bool zeroPrefix = std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; });
  // ::1, and ::ffff:127.x.x.x, which reaches IPv4 loopback through a dual-stack socket.
  const bool one = zeroPrefix && std::all_of(b.begin() + 10, b.begin() + 15, [](std::uint8_t x) { return x == 0; }) &&
                   b[15] == 1;
  const bool mapped = zeroPrefix && b[10] == 0xFF && b[11] == 0xFF && b[12] == 127;
  return one || mapped;
}

}  // namespace orv::win
