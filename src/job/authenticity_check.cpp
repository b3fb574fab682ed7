/*
 * Judges the manifest once, in the constructor, by its signature and its place in the release
 * order; Passes then holds each staged file against the size and digest its record gives. A
 * refused manifest refuses its files too. The caller must pass records taken from that same
 * manifest, as Passes does not compare the two. An anchor that does not verify skips both steps.
 */
#include "job/authenticity_check.h"

#include "base/text_rules.h"
#include "build_settings.h"
#include "manifest/canonical_text.h"
#include "manifest/local_version_record.h"
#include "manifest/manifest_signature.h"
#include "win/crypto.h"
#include "win/unicode.h"
#include "win/whole_file.h"

namespace orv::job {
namespace {

std::optional<xml::ParseResult> Parse(const std::string& bytes) {
  xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  if (!parsed) return std::nullopt;
  return parsed;
}

// The sequence of the release installed, when its record carries a valid signature.
std::optional<unsigned long long> InstalledSequence(const std::wstring& appDir, const std::string& publicKey) {
  const std::optional<std::string> bytes = win::ReadWholeFile(manifest::LocalVersionRecordPath(appDir));
  if (!bytes) return std::nullopt;
  const std::optional<xml::ParseResult> record = Parse(*bytes);
  // A record that does not verify gives no sequence, so an altered one cannot raise the bar and
  // shut out valid releases.
  if (!record || manifest::CheckManifestSignature(record->Value(), publicKey) != manifest::SignatureState::kValid) {
    return std::nullopt;
  }
  return manifest::ReadSequence(record->Value());
}

}  // namespace

TrustAnchor BuiltInTrustAnchor() {
  // An unreadable key becomes an empty string, which makes the constructor refuse the manifest
  // while verification is on.
  return TrustAnchor{manifest::ParsePublicKey(build::kUpdatePublicKey).value_or(std::string()),
                     build::kVerifiesReleases};
}

std::optional<unsigned long long> AnnouncedSize(const TDownFilesInfo& record) {
  const std::wstring text = Trim(record.Size);
  // Nineteen digits reach 9999999999999999999 at most, below the 64-bit limit of
  // 18446744073709551615, so the sum below cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  unsigned long long size = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    // "120" runs through 1, 12 and 120; a sign, a point or an inner space ends in nullopt.
    size = size * 10 + static_cast<unsigned long long>(c - L'0');
  }
  return size;
}

AuthenticityCheck::AuthenticityCheck(const std::string& manifestText, const std::wstring& appDir,
                                     const TrustAnchor& anchor)
    : verifies_(anchor.verifies) {
  if (!verifies_) {
    manifestTrusted_ = true;
    return;
  }
  const std::optional<xml::ParseResult> parsed = Parse(manifestText);
  if (anchor.publicKey.empty() || !parsed ||
      manifest::CheckManifestSignature(parsed->Value(), anchor.publicKey) != manifest::SignatureState::kValid) {
    return;
  }
  // An older signed release replayed is refused.
  if (const std::optional<unsigned long long> installed = InstalledSequence(appDir, anchor.publicKey)) {
    const std::optional<unsigned long long> offered = manifest::ReadSequence(parsed->Value());
    // With 7 installed, 7 and 8 go through, while 6 or a manifest without a sequence is refused.
    if (!offered || *offered < *installed) return;
  }
  manifestTrusted_ = true;
}

bool AuthenticityCheck::Passes(const TDownFilesInfo& record, const std::wstring& stagedPath) const {
  if (!verifies_) return true;
  if (!manifestTrusted_) return false;
  const std::optional<unsigned long long> size = AnnouncedSize(record);
  const std::wstring sha256 = Trim(record.Sha256);
  // A digest of 32 bytes is written as 64 hex digits; a record lacking a usable size or digest
  // fails before the file is read.
  if (!size || sha256.size() != 2 * win::kSha256Size) return false;
  const std::optional<win::FileDigest> staged = win::Sha256OfFile(stagedPath);
  if (!staged || staged->size != *size) return false;
  const std::string hex = win::ToHex(staged->sha256);
  return SameValue(std::wstring(hex.begin(), hex.end()), sha256);
}

}  // namespace orv::job
