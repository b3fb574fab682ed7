// Conversion from a narrow code page, kept behind an interface so that the
// platform-free readers do not depend on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

inline constexpr unsigned kAnsiCodePage = 0;  // the system's ANSI code page (CP_ACP)

class CodePageDecoder {
 public:
  virtual ~CodePageDecoder() = default;
  // Decodes `bytes` from the given Windows code page; nullopt when the code page
  // is not available or the bytes are not valid in it.
  virtual std::optional<std::wstring> Decode(unsigned codePage, std::string_view bytes) const = 0;
};

}  // namespace orv
