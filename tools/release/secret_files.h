// Files a release folder must not publish: the publisher's private keys.
#pragma once

#include <string>
#include <string_view>

namespace orv::release {

// True when the file at `path` holds a private key in this tool's key format
// (key_files.h), whatever its name: a copy of the signing key would sign
// releases for whoever fetched it from the server. Only small files are read.
bool HoldsPrivateKey(const std::wstring& path);

// True for names that are commonly given to keys and certificates with their
// private halves (*.key, *.pem, *.pfx, *.p12, ASCII letters folded), whatever
// they hold: worth a warning, since the folder is uploaded as it is.
bool LooksLikeKeyName(std::wstring_view fileName);

}  // namespace orv::release
