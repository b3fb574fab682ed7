/*
 * Signs a manifest that is already in bytes, whether just written or read from a file. The bytes
 * are parsed and checked against the release rules, the parsed document is signed, and the
 * signature is inserted into the original bytes. The result is then parsed afresh and compared
 * with the first document, so nothing is returned unless it reads back the same and verifies.
 */
#include "release/manifest_signing.h"

#include "base/utf.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_signature.h"
#include "release/release_rules.h"
#include "release/signature_insert.h"
#include "win/crypto.h"
#include "win/unicode.h"

namespace orv::release {

std::optional<xml::Document> ParseManifest(std::string_view bytes, std::wstring& error) {
  // Parsing takes a decoder for the system code page along with the bytes.
  xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  if (!parsed) {
    error = L"the manifest is not well-formed XML: " + parsed.Error().reason + L" (at byte " +
            std::to_wstring(parsed.Error().byteOffset) + L")";
    return std::nullopt;
  }
  return parsed.Value();
}

std::optional<std::string> SignManifestBytes(std::string_view bytes, const std::string& privateKey,
                                             std::vector<std::wstring>& warnings, std::wstring& error) {
  // XML text holds no NUL character, so a NUL byte means UTF-16 or UTF-32,
  // where an ASCII insertion would break the text.
  if (bytes.find('\0') != std::string_view::npos) {
    error = L"UTF-16 manifests cannot be signed; save the manifest as UTF-8";
    return std::nullopt;
  }
  const std::optional<xml::Document> document = ParseManifest(bytes, error);
  if (!document) return std::nullopt;
  // Problems stop the signing and are listed together, one per line, so one run shows them all.
  // Warnings do not stop it.
  const RuleReport rules = CheckReleaseRules(*document);
  if (!rules.problems.empty()) {
    error = L"the manifest cannot be signed:";
    for (const std::wstring& problem : rules.problems) error += L"\n  " + problem;
    return std::nullopt;
  }
  // Appended, since the caller may have collected warnings of its own before.
  warnings.insert(warnings.end(), rules.warnings.begin(), rules.warnings.end());
  std::wstring reason;
  const std::optional<std::string> signature = manifest::SignManifest(*document, privateKey, reason);
  if (!signature) {
    error = L"the manifest cannot be signed: " + reason;
    return std::nullopt;
  }
  std::optional<std::string> signedBytes = PlaceSignature(bytes, *signature, error);
  if (!signedBytes) return std::nullopt;

  // The placement must change nothing the signature covers, and the signature
  // must verify as the updater will check it.
  const std::optional<xml::Document> result = ParseManifest(*signedBytes, error);
  // Three things must hold: the signed bytes still parse, their canonical text equals that of the
  // unsigned document, and the signature read back is exactly the one made. This message replaces
  // any parse error from the line above.
  if (!result || manifest::BuildCanonicalText(*result).text != manifest::BuildCanonicalText(*document).text ||
      manifest::ReadSignatureText(*result) != std::wstring(signature->begin(), signature->end())) {
    error = L"the signature could not be placed in this manifest's markup";
    return std::nullopt;
  }
  // The check uses the X and Y stored in the key file. If they belong to another d, the signature
  // is refused here instead of by every updater.
  if (manifest::CheckManifestSignature(*result, std::string_view(privateKey).substr(0, win::kPublicKeySize)) !=
      manifest::SignatureState::kValid) {
    error = L"the signature does not verify: the key file's public half does not belong to its private key";
    return std::nullopt;
  }
  return signedBytes;
}

}  // namespace orv::release
