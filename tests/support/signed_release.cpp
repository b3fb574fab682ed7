/*
 * Builds signed manifests from test files, using key files stored beside the test program. Data
 * flows one way: file records become manifest entries, extra root elements and a sequence are
 * spliced into the text, and the finished text is parsed, signed and given its signature. Each
 * splice searches for the literal root tags, so the text must keep the shape BuildManifest gives
 * it. Failures to parse or sign throw, which ends the calling test at once.
 */
#include "support/signed_release.h"

#include <stdexcept>

#include "base/base64.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_signature.h"
#include "support/manifest_builder.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "win/crypto.h"
#include "win/unicode.h"

namespace orv::test {
namespace {

std::string KeyFile(const wchar_t* name) { return ReadFileBytes(ProgramFolder() + L"keys\\" + name); }

}  // namespace

// A key file that does not parse yields an empty string here, so the trouble shows up later, when
// the key is used.
std::string TestPrivateKey() { return manifest::ParsePrivateKey(KeyFile(L"test-release-key.private")).value_or(""); }
std::string TestPublicKey() { return manifest::ParsePublicKey(KeyFile(L"test-release-key.public")).value_or(""); }

std::string RotationPrivateKey() {
  return manifest::ParsePrivateKey(KeyFile(L"test-rotation-key.private")).value_or("");
}
std::string RotationPublicKey() { return manifest::ParsePublicKey(KeyFile(L"test-rotation-key.public")).value_or(""); }

std::string Sha256Hex(const std::string& bytes) { return win::ToHex(win::Sha256(bytes).value_or("")); }

std::string SignedManifest(const std::string& mainVersion, unsigned long long sequence,
                           const std::vector<ReleaseFile>& files, const std::string& privateKey) {
  return SignedManifestWith(mainVersion, sequence, files, "", privateKey);
}

std::string SignedManifestWith(const std::string& mainVersion, unsigned long long sequence,
                               const std::vector<ReleaseFile>& files, const std::string& rootElements,
                               const std::string& privateKey) {
  std::vector<ManifestEntrySpec> entries;
  for (const ReleaseFile& file : files) {
    std::string extra;
    // Without the digest, the entry carries neither size nor hash, like a manifest that gives only
    // names and versions.
    if (file.withDigest) {
      extra = "<size>" + std::to_string(file.content.size()) + "</size><sha256>" + Sha256Hex(file.content) + "</sha256>";
    }
    entries.push_back({file.fileName, file.dir, file.version, file.downAddress, extra});
  }
  std::string manifest = BuildManifest(mainVersion, entries);
  // The extra elements must go in before signing, so that the signer sees the document with them
  // in place.
  manifest.insert(manifest.rfind("</RootNode>"), rootElements);
  return SignWithSequence(manifest, sequence, privateKey);
}

std::string SignWithSequence(const std::string& manifest, unsigned long long sequence, const std::string& privateKey) {
  std::string withSequence = manifest;
  const std::string root = "<RootNode>\r\n";
  // The sequence becomes the first child of the root. The insertion point is computed from the
  // root line, which must be present with its CRLF.
  withSequence.insert(withSequence.find(root) + root.size(), "  <sequence>" + std::to_string(sequence) + "</sequence>\r\n");
  return SignManifestText(withSequence, privateKey);
}

// The key list holds the test public key alone; the rotation key is not in it.
manifest::ReleaseTrust TestTrust() { return manifest::ReleaseTrust{true, {TestPublicKey()}, 0}; }

namespace {

// Searching from the end finds the closing root tag, so the signature becomes the root's last
// element and the rest of the text stays byte for byte the same.
std::string WithSignature(const std::string& manifest, const std::string& signature) {
  std::string signed_ = manifest;
  signed_.insert(signed_.rfind("</RootNode>"), "  <signature>" + signature + "</signature>\r\n");
  return signed_;
}

xml::Document Parsed(const std::string& manifest) {
  xml::ParseResult parsed = xml::ParseDocument(manifest, win::SystemCodePageDecoder());
  if (!parsed) throw std::runtime_error("test manifest does not parse");
  return parsed.Value();
}

}  // namespace

std::string SignManifestText(const std::string& manifest, const std::string& privateKey) {
  std::wstring error;
  // The signature is computed from the parsed document before a signature element is added, then
  // placed in the original text rather than in a reserialized copy.
  const std::optional<std::string> signature = manifest::SignManifest(Parsed(manifest), privateKey, error);
  if (!signature) throw std::runtime_error("test manifest cannot be signed");
  return WithSignature(manifest, *signature);
}

std::string SignManifestTextInOlderForm(const std::string& manifest, const std::string& privateKey) {
  const xml::Document document = Parsed(manifest);
  // Spells out the signing steps because the canonical form has to be chosen: read the content,
  // digest it, sign the digest. A failure at one step leaves the later ones empty, so a single
  // check covers them all.
  const manifest::SignedContentReading reading =
      manifest::ReadSignedContent(document, manifest::CanonicalForm::kSixValues);
  const std::optional<std::string> digest = reading.content ? manifest::CanonicalDigest(*reading.content) : std::nullopt;
  const std::optional<std::string> signature = digest ? win::SignDigest(privateKey, *digest) : std::nullopt;
  if (!signature) throw std::runtime_error("test manifest cannot be signed in the older form");
  // SignDigest's result is encoded here, whereas SignManifest's goes into the text as returned.
  return WithSignature(manifest, EncodeBase64(*signature));
}

}  // namespace orv::test
