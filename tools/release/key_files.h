// The publisher's key files. A private key file holds one line: base64 of X,
// Y and d (96 bytes). A public key is base64 of X and Y (64 bytes).
#pragma once

#include <optional>
#include <string>

#include "release/secret.h"

namespace orv::release {

// Writes `privateKey` (raw bytes) to a new file at `path` that only the
// current user may access. Never replaces an existing file; a file that could
// not be written completely is deleted. False and a reason in `error` on failure.
bool WriteNewPrivateKeyFile(const std::wstring& path, const Secret& privateKey, std::wstring& error);

// The raw private key from a key file; nullopt and a reason when the file
// cannot be read or holds no private key.
std::optional<Secret> ReadPrivateKeyFile(const std::wstring& path, std::wstring& error);

// `argument` is the base64 public key itself or the path of a file holding
// it; the text is tried first. Raw key bytes, or nullopt and a reason.
std::optional<std::string> ResolvePublicKey(const std::wstring& argument, std::wstring& error);

}  // namespace orv::release
