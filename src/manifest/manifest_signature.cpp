#include "manifest/manifest_signature.h"

#include "base/base64.h"
#include "base/text_rules.h"
#include "base/utf.h"
#include "manifest/canonical_text.h"
#include "win/crypto.h"

namespace orv::manifest {
namespace {

std::optional<std::string> ParseKey(std::string_view text, size_t size) {
  std::optional<std::string> bytes = DecodeBase64(Trim(text));
  // The decoded length is what tells the kinds of key apart: a public key's 64 bytes are refused
  // where a private key's 96 are expected.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

SignatureState CheckSignature(const std::string& canonicalText, std::wstring_view signatureText,
                              const std::vector<std::string>& publicKeys) {
  // Asked before hashing, so that an absent signature is reported as missing even if the digest
  // could not be made.
  if (signatureText.empty()) return SignatureState::kMissing;
  const std::optional<std::string> digest = win::Sha256(canonicalText);
  if (!digest) return SignatureState::kInvalid;
  return CheckDigestSignature(*digest, signatureText, publicKeys);
}

SignatureState CheckDigestSignature(std::string_view digest, std::wstring_view signatureText,
                                    const std::vector<std::string>& publicKeys) {
  if (signatureText.empty()) return SignatureState::kMissing;
  const std::optional<std::string> signature = DecodeBase64(EncodeUtf8(signatureText));
  if (!signature) return SignatureState::kInvalid;
  // One key that verifies is enough, so an old and a new key can be accepted side by side. An
  // empty list gives kInvalid.
  for (const std::string& key : publicKeys) {
    if (win::VerifySignature(key, digest, *signature)) return SignatureState::kValid;
  }
  return SignatureState::kInvalid;
}

std::optional<std::string> CanonicalDigest(const SignedContent& content) {
  if (content.hashedDigest) return content.hashedDigest;
  win::Sha256Stream digest;
  bool added = true;
  WriteCanonicalText(content, [&](std::string_view piece) { added = digest.Add(piece) && added; });
  if (!added) return std::nullopt;
  return digest.Finish();
}

SignatureState CheckManifestSignature(const xml::Document& document, std::string_view publicKey,
                                      CanonicalForm form) {
  const std::wstring signatureText = ReadSignatureText(document);
  // Comes before the content is read, so an unsigned document is kMissing even when it could not
  // be read in this form either.
  if (signatureText.empty()) return SignatureState::kMissing;
  const SignedContentReading reading = ReadSignedContent(document, form);
  if (!reading.content) return SignatureState::kUnsignable;
  const std::optional<std::string> digest = CanonicalDigest(*reading.content);
  if (!digest) return SignatureState::kInvalid;
  return CheckDigestSignature(*digest, signatureText, {std::string(publicKey)});
}

std::optional<std::string> SignManifest(const xml::Document& document, std::string_view privateKey,
                                        std::wstring& error) {
  const SignedContentReading reading = ReadSignedContent(document);
  if (!reading.content) {
    error = reading.error;
    return std::nullopt;
  }
  const std::optional<std::string> digest = CanonicalDigest(*reading.content);
  // A failed digest skips the signing and ends in the same error as a key that cannot sign.
  const std::optional<std::string> signature = digest ? win::SignDigest(privateKey, *digest) : std::nullopt;
  if (!signature) {
    error = L"the signing key could not sign";
    return std::nullopt;
  }
  return EncodeBase64(*signature);
}

std::optional<std::string> ParsePublicKey(std::string_view text) { return ParseKey(text, win::kPublicKeySize); }
std::optional<std::string> ParsePrivateKey(std::string_view text) { return ParseKey(text, win::kPrivateKeySize); }

std::optional<std::vector<std::string>> ParsePublicKeyList(std::string_view text) {
  std::vector<std::string> keys;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    // For "A;B" the first part is "A" with end 1, the next start is 2, and without a further ";"
    // the rest, "B", is the last part. An empty part, as after a trailing ";" or in an empty text,
    // does not have a key's length, so the whole list is refused.
    const std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::optional<std::string> key = ParsePublicKey(part);
    if (!key) return std::nullopt;
    keys.push_back(std::move(*key));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return keys;
}

}  // namespace orv::manifest
