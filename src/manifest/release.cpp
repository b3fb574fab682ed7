#include "manifest/release.h"

#include <algorithm>

#include "base/text_rules.h"
#include "base/whole_number.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_reader.h"
#include "manifest/manifest_signature.h"
#include "win/unicode.h"

namespace orv::manifest {
namespace {

ReleaseReading Refused(std::wstring why) { return {std::nullopt, std::move(why)}; }

std::optional<std::wstring> LowerHexDigest(std::wstring_view text) {
  if (text.size() != 64) return std::nullopt;
  std::wstring lower;
  for (const wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      lower += c;
    } else if ((c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F')) {
      lower += static_cast<wchar_t>(c | 0x20);
    } else {
      return std::nullopt;
    }
  }
  return lower;
}

// The untrimmed text of mainversion; nullopt without the element, and an
// empty optional-of-optional when it cannot be read.
std::optional<std::optional<std::wstring>> MainVersionText(xml::Node root) {
  const std::optional<xml::Node> element = FindChild(root, kMainVersion);
  if (!element) return std::optional<std::wstring>();
  const std::optional<std::wstring> text = ElementText(*element);
  if (!text) return std::nullopt;
  return text;
}

// The sequence rules of a verifying build; empty when the release may be installed.
std::wstring SequenceRefusal(const std::wstring& sequenceText, const std::string& canonicalText,
                             const ReleaseTrust& trust, const std::optional<InstalledRelease>& installed) {
  if (sequenceText.empty()) return L"the release carries no sequence";
  const std::optional<std::uint64_t> offered = ReadWholeNumber(sequenceText);
  if (!offered) return L"the release's sequence is not a whole number below 2^50: " + sequenceText;
  const std::wstring offeredText = std::to_wstring(*offered);
  if (!installed) {
    if (*offered < trust.minimumSequence) {
      return L"sequence " + offeredText + L" is below the lowest this updater accepts, " +
             std::to_wstring(trust.minimumSequence);
    }
    return {};
  }
  if (*offered < installed->sequence) {
    return L"sequence " + offeredText + L" is older than the installed release's " +
           std::to_wstring(installed->sequence);
  }
  if (*offered == installed->sequence && canonicalText != installed->canonicalText) {
    return L"sequence " + offeredText + L" is the installed release's, but the release differs from it";
  }
  return {};
}

}  // namespace

struct ReleaseReader {
  static ReleaseReading Verified(std::string bytes, const xml::Document& document, xml::Node root,
                                 const ReleaseTrust& trust, const std::optional<InstalledRelease>& installed) {
    const std::wstring signature = ReadSignatureText(document);
    if (signature.empty()) return Refused(L"the manifest carries no signature");
    SignedContentReading reading = ReadSignedContent(document);
    if (!reading.content) return Refused(L"the manifest cannot be checked: " + reading.error);
    const std::string canonical = CanonicalTextOf(*reading.content);
    if (CheckSignature(canonical, signature, trust.publicKeys) != SignatureState::kValid) {
      return Refused(L"the signature does not verify under any key this updater trusts");
    }
    const std::wstring sequenceRefusal = SequenceRefusal(reading.content->sequence, canonical, trust, installed);
    if (!sequenceRefusal.empty()) return Refused(sequenceRefusal);

    Release release;
    const std::optional<std::optional<std::wstring>> mainVersion = MainVersionText(root);
    if (!mainVersion) return Refused(L"the mainversion cannot be read");  // ReadSignedContent refused it already
    release.mainVersion_ = *mainVersion;
    release.files_.reserve(reading.content->entries.size());
    size_t index = 0;
    for (SignedEntry& entry : reading.content->entries) {
      ++index;
      ReleaseFile file{std::move(entry.fileName), std::move(entry.dir), std::move(entry.version),
                       std::move(entry.downAddress), std::nullopt, {}};
      if (!entry.size.empty()) {
        file.size = ReadWholeNumber(entry.size);
        if (!file.size) return Refused(L"entry " + std::to_wstring(index) + L": size is not a whole number below 2^50");
      }
      if (!entry.sha256.empty()) {
        const std::optional<std::wstring> digest = LowerHexDigest(entry.sha256);
        if (!digest) return Refused(L"entry " + std::to_wstring(index) + L": sha256 is not 64 hexadecimal digits");
        file.sha256 = *digest;
      }
      release.files_.push_back(std::move(file));
    }
    release.manifestBytes_ = std::move(bytes);
    release.verified_ = true;
    return {std::move(release), {}};
  }

  static ReleaseReading Unverified(std::string bytes, xml::Node root) {
    Release release;
    const std::optional<std::optional<std::wstring>> mainVersion = MainVersionText(root);
    if (!mainVersion) return Refused(L"the mainversion cannot be read");
    release.mainVersion_ = *mainVersion;
    if (const std::optional<xml::Node> files = FindChild(root, kStruct)) {
      for (const xml::Node node : StructEntries(*files)) {
        std::optional<ManifestEntry> entry = ReadEntry(node);
        if (!entry) continue;
        release.files_.push_back(ReleaseFile{std::move(entry->fileName), std::move(entry->dir),
                                             std::move(entry->version), std::move(entry->downAddress),
                                             ReadWholeNumber(entry->size), LowerHexDigest(entry->sha256).value_or(L"")});
      }
    }
    release.manifestBytes_ = std::move(bytes);
    return {std::move(release), {}};
  }
};

ReleaseReading ReadRelease(std::string manifestBytes, const ReleaseTrust& trust,
                           const std::optional<InstalledRelease>& installed) {
  try {
    const xml::ParseResult parsed = xml::ParseDocument(manifestBytes, win::SystemCodePageDecoder());
    if (!parsed) return Refused(L"the manifest is not well-formed XML");
    // A document without RootNode is no manifest: it is never stored as the record.
    const std::optional<xml::Node> root = FindChild(parsed.Value().Top(), kRootNode);
    if (!root) return Refused(L"the manifest has no RootNode");
    if (!trust.verifies) return ReleaseReader::Unverified(std::move(manifestBytes), *root);
    return ReleaseReader::Verified(std::move(manifestBytes), parsed.Value(), *root, trust, installed);
  } catch (...) {
    return Refused(L"the manifest could not be read");
  }
}

std::optional<InstalledRelease> ReadInstalledRelease(const std::string& recordBytes, const ReleaseTrust& trust) {
  const xml::ParseResult parsed = xml::ParseDocument(recordBytes, win::SystemCodePageDecoder());
  if (!parsed) return std::nullopt;
  return ReadInstalledRelease(parsed.Value(), trust);
}

std::optional<InstalledRelease> ReadInstalledRelease(const xml::Document& record, const ReleaseTrust& trust) {
  const std::wstring signature = ReadSignatureText(record);
  if (signature.empty()) return std::nullopt;
  const SignedContentReading reading = ReadSignedContent(record);
  if (!reading.content) return std::nullopt;
  const std::optional<std::uint64_t> sequence = ReadWholeNumber(reading.content->sequence);
  if (!sequence) return std::nullopt;
  std::string canonical = CanonicalTextOf(*reading.content);
  if (CheckSignature(canonical, signature, trust.publicKeys) != SignatureState::kValid) return std::nullopt;
  return InstalledRelease{*sequence, std::move(canonical)};
}

}  // namespace orv::manifest
