// Signing a manifest's bytes: the checks before, the signature, its placement,
// and a check of the result, shared by `manifest` and `sign`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_reader.h"

namespace orv::release {

// Parses manifest bytes as the updater does; nullopt and a reason
// (with the byte offset) when they are not a well-formed document.
std::optional<xml::Document> ParseManifest(std::string_view bytes, std::wstring& error);

// `bytes` signed with `privateKey` (raw bytes): the rest of the bytes stays as
// it is. Refuses manifests that break the release rules or that cannot be
// signed, and UTF-16 ones. The result has been parsed again and its
// signature verified under the key's public half. Warnings go to `warnings`.
std::optional<std::string> SignManifestBytes(std::string_view bytes, const std::string& privateKey,
                                             std::vector<std::wstring>& warnings, std::wstring& error);

}  // namespace orv::release
