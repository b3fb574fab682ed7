// Signing and checking a release's manifest: an ECDSA P-256 signature over the
// SHA-256 of the manifest's canonical text (see canonical_text.h), carried in
// RootNode's `signature` as base64. Keys travel as base64 text: a public key is
// X and Y (64 bytes), a private key file holds X, Y and d (96 bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_reader.h"
#include "manifest/canonical_text.h"

namespace orv::manifest {

enum class SignatureState { kValid, kMissing, kUnsignable, kInvalid };

// Whether `document` carries a signature that verifies under `publicKey` (raw
// bytes), over its canonical text in `form`. kUnsignable: the document cannot
// be read in that form (ReadSignedContent says why).
SignatureState CheckManifestSignature(const xml::Document& document, std::string_view publicKey,
                                      CanonicalForm form = CanonicalForm::kEveryElement);

// Whether `signatureText` (base64, as RootNode's `signature` holds it) signs
// `canonicalText` under any of `publicKeys` (raw bytes).
SignatureState CheckSignature(const std::string& canonicalText, std::wstring_view signatureText,
                              const std::vector<std::string>& publicKeys);
// The same for the canonical text whose SHA-256 is `digest`.
SignatureState CheckDigestSignature(std::string_view digest, std::wstring_view signatureText,
                                    const std::vector<std::string>& publicKeys);

// The SHA-256 of `content`'s canonical text, hashed as it is written, so that
// the text is never held whole (or the digest it was read with:
// ReadHashedSignedContent); nullopt when the digest cannot be made.
std::optional<std::string> CanonicalDigest(const SignedContent& content);

// The base64 signature of `document` with `privateKey` (raw bytes), always in
// the form of every element; nullopt and a reason in `error` when the manifest
// cannot be signed.
std::optional<std::string> SignManifest(const xml::Document& document, std::string_view privateKey,
                                        std::wstring& error);

// Key text to raw bytes; nullopt unless it is base64 of the right length
// (blanks around it are ignored).
std::optional<std::string> ParsePublicKey(std::string_view text);
std::optional<std::string> ParsePrivateKey(std::string_view text);

// One or more public keys separated by ";" (blanks around each ignored);
// nullopt when there is none or any of them is malformed.
std::optional<std::vector<std::string>> ParsePublicKeyList(std::string_view text);

}  // namespace orv::manifest
