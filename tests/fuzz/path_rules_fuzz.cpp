// The path rules against a model of how Windows resolves a path: whatever
// IsInsideFolder takes as inside a folder must, however Windows reads it, be a
// place below that folder and no device, and NormalizeDrivePath must keep a
// path's place.
//
// The model is written apart from the rules and takes every reading Windows
// may give a path: "\\?\", "\\.\" and "\??\" lead into the device namespace;
// "\\server\share" and "X:\" are roots that ".." never leaves; "\", "/" and
// runs of them separate parts; "." stays and ".." goes up; a ":" starts a
// stream of the part before it; a part's trailing dots and blanks may be
// dropped (the last part's always are), or dots only after blanks, or kept; a
// DOS device name in any part, with or without an extension, is the device; a
// NUL ends the path, as every Win32 call reads it. Names compare with ASCII
// letters folded, as NTFS compares them at the least.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_rules.h"

namespace {

// Input bytes as path text: small values stand for pieces that matter to
// paths, printable ASCII for itself, the rest for characters beyond ASCII
// that look like or fold like ASCII ones. 0x7F splits the folder from the path.
constexpr const wchar_t* kPieces[32] = {
    L"\\",    L"/",       L".",     L"..",     L"C:",     L"c:",    L"D:",     L"\\\\",
    L"\\\\?\\", L"\\\\.\\", L"Orv",   L"ORV",    L"nul",    L"CON",   L"COM1",   L"lpt",
    L"::$DATA", L" ",     L"...",   L"\\??\\", L"UNC\\",  L"server", L"share", L"$",
    L"~1",    L"conin$",  L"\t",    L"\0",     L"Updater", L"a.dll", L". ",    L"\\\\..\\",
};
constexpr wchar_t kBeyondAscii[] = {
    L'\u00B9', L'\u00B2', L'\u00B3', L'\uFF0E', L'\u3000', L'\u00A0', L'\u2024', L'\uFF3C',
    L'\u2215', L'\u0130', L'\u0131', L'\u212A', L'\u00C4', L'\u00E4', L'\u200B', static_cast<wchar_t>(0xD800),
};

std::wstring Decode(const std::uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 32) {
      // The NUL piece is one character; a literal would end the C string.
      if (b == 27) {
        text += L'\0';
      } else {
        text += kPieces[b];
      }
    } else if (b < 0x7F) {
      text += static_cast<wchar_t>(b);
    } else if (b == 0x7F) {
      text += L'\x7F';
    } else {
      text += kBeyondAscii[b % (sizeof kBeyondAscii / sizeof kBeyondAscii[0])];
    }
  }
  return text;
}

bool Separator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t Fold(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

std::wstring Folded(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = Fold(c);
  return out;
}

// How the model trims a part's end: the readings Windows versions give.
enum class Trim { kDotsAndBlanks, kBlanksThenOneDot, kNone };

struct Place {
  enum class Kind { kPlace, kDevice, kUnplaced } kind = Kind::kUnplaced;
  std::wstring root;                // folded: "C:" or "\\SERVER\SHARE"
  std::vector<std::wstring> parts;  // folded
};

bool IsDevice(std::wstring_view part) {
  // The name before its extension or stream, blanks around it ignored.
  size_t end = 0;
  while (end < part.size() && part[end] != L'.' && part[end] != L':') ++end;
  std::wstring_view base = part.substr(0, end);
  while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.remove_suffix(1);
  while (!base.empty() && base.front() == L' ') base.remove_prefix(1);
  const std::wstring name = Folded(base);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (name == device) return true;
  }
  if (name.size() != 4 || (name.compare(0, 3, L"COM") != 0 && name.compare(0, 3, L"LPT") != 0)) return false;
  const wchar_t n = name[3];
  return (n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3';
}

std::wstring Trimmed(std::wstring_view part, Trim trim) {
  std::wstring out(part);
  switch (trim) {
    case Trim::kDotsAndBlanks:
      while (!out.empty() && (out.back() == L'.' || out.back() == L' ')) out.pop_back();
      break;
    case Trim::kBlanksThenOneDot:
      while (!out.empty() && out.back() == L' ') out.pop_back();
      if (!out.empty() && out.back() == L'.' && out != L"." && out != L"..") out.pop_back();
      break;
    case Trim::kNone: break;
  }
  return out;
}

std::vector<std::wstring_view> Split(std::wstring_view text) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !Separator(text[end])) ++end;
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Place Resolve(std::wstring_view path, Trim trim) {
  Place place;
  path = path.substr(0, path.find(L'\0'));
  const auto at = [&path](size_t i) { return i < path.size() ? path[i] : L'\0'; };
  // The device namespace: no rule of the text holds there.
  if (Separator(at(0)) && Separator(at(1)) && (at(2) == L'?' || at(2) == L'.') && (Separator(at(3)) || path.size() == 3)) {
    place.kind = Place::Kind::kDevice;
    return place;
  }
  if (at(0) == L'\\' && at(1) == L'?' && at(2) == L'?' && at(3) == L'\\') {
    place.kind = Place::Kind::kDevice;
    return place;
  }
  std::wstring_view rest;
  if (((at(0) >= L'A' && at(0) <= L'Z') || (at(0) >= L'a' && at(0) <= L'z')) && at(1) == L':') {
    if (!Separator(at(2))) return place;  // relative to the drive's current folder
    place.root = Folded(path.substr(0, 2));
    rest = path.substr(3);
  } else if (Separator(at(0)) && Separator(at(1))) {
    const std::vector<std::wstring_view> parts = Split(path.substr(2));
    if (parts.size() < 2) return place;
    for (size_t i = 0; i < 2; ++i) {
      const std::wstring name = Trimmed(parts[i], Trim::kDotsAndBlanks);
      // A server or share that is no name, a drive, a stream or a device
      // cannot be placed.
      if (name.empty() || parts[i].find(L':') != std::wstring_view::npos || IsDevice(parts[i])) return place;
    }
    place.root = L"\\\\" + Folded(parts[0]) + L"\\" + Folded(parts[1]);
    const size_t skipped = 2 + parts[0].size() + 1 + parts[1].size();
    rest = skipped < path.size() ? path.substr(skipped + 1) : std::wstring_view();
  } else {
    return place;  // relative, or on the current drive
  }
  const std::vector<std::wstring_view> parts = Split(rest);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::wstring_view part = parts[i];
    // A stream belongs to the file or folder named before its ":".
    const bool stream = part.find(L':') != std::wstring_view::npos;
    part = part.substr(0, part.find(L':'));
    if (IsDevice(part) || IsDevice(parts[i])) {
      place.kind = Place::Kind::kDevice;
      return place;
    }
    // "." and ".." as written are taken before any trimming; the last part
    // always loses its trailing dots and blanks.
    const bool last = i + 1 == parts.size() || stream;
    const std::wstring name = part == L"." || part == L".." ? std::wstring(part)
                                                           : Trimmed(part, last ? Trim::kDotsAndBlanks : trim);
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      if (!place.parts.empty()) place.parts.pop_back();
      continue;
    }
    place.parts.push_back(Folded(name));
  }
  place.kind = Place::Kind::kPlace;
  return place;
}

bool Below(const Place& inner, const Place& outer) {
  if (inner.kind != Place::Kind::kPlace || outer.kind != Place::Kind::kPlace) return false;
  if (inner.root != outer.root || inner.parts.size() <= outer.parts.size()) return false;
  for (size_t i = 0; i < outer.parts.size(); ++i) {
    if (inner.parts[i] != outer.parts[i]) return false;
  }
  return true;
}

bool Same(const Place& a, const Place& b) { return a.kind == b.kind && a.root == b.root && a.parts == b.parts; }

std::string Shown(std::wstring_view text) {
  std::string out;
  char buffer[16];
  for (const wchar_t c : text) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

[[noreturn]] void Fail(const char* what, std::wstring_view a, std::wstring_view b) {
  std::fprintf(stderr, "%s\n  folder: \"%s\"\n  path:   \"%s\"\n", what, Shown(a).c_str(), Shown(b).c_str());
  std::abort();
}

constexpr Trim kTrims[] = {Trim::kDotsAndBlanks, Trim::kBlanksThenOneDot, Trim::kNone};

void CheckNormalized(std::wstring_view path) {
  const std::optional<std::wstring> normalized = orv::NormalizeDrivePath(path);
  if (!normalized) return;
  for (const Trim trim : kTrims) {
    const Place place = Resolve(path, trim);
    if (place.kind != Place::Kind::kPlace) Fail("a normalized path is a device or no place", path, *normalized);
    if (!Same(place, Resolve(*normalized, trim))) Fail("normalizing moved the path", path, *normalized);
  }
  if (orv::NormalizeDrivePath(*normalized) != normalized) Fail("normalizing twice changed it", path, *normalized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::wstring text = Decode(data, size);
  const size_t split = text.find(L'\x7F');
  const std::wstring folder = split == std::wstring::npos ? L"C:\\Orv\\" : text.substr(0, split);
  const std::wstring path = split == std::wstring::npos ? text : text.substr(split + 1);
  CheckNormalized(folder);
  CheckNormalized(path);
  if (!orv::IsInsideFolder(folder, path)) return 0;
  for (const Trim trim : kTrims) {
    if (!Below(Resolve(path, trim), Resolve(folder, trim))) Fail("taken as inside, but lies elsewhere", folder, path);
  }
  return 0;
}
