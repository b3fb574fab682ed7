// Base64 (RFC 4648, with padding). Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

std::string EncodeBase64(std::string_view bytes);
// nullopt for anything but canonical base64: wrong length, a character outside
// the alphabet, misplaced padding or non-zero padding bits.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace orv
