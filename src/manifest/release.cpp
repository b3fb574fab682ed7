#include "manifest/release.h"

#include <algorithm>

#include "base/text_rules.h"
#include "base/utc_time.h"
#include "base/whole_number.h"
#include "manifest/block_map_values.h"
#include "manifest/canonical_text.h"
#include "manifest/entry_rules.h"
#include "manifest/manifest_reader.h"
#include "manifest/manifest_signature.h"
#include "win/unicode.h"

namespace orv::manifest {
namespace {

// A verifying reading that refuses a manifest it read says which of the causes
// the user is told it is; ReadRelease marks it notBelieved.
ReleaseReading Refused(std::wstring why, RefusalCause cause = RefusalCause::kUnverified) {
  return {std::nullopt, std::move(why), false, cause};
}

// Empty text is no digest, so a caller for whom the digest is optional must test for empty first.
bool IsHexDigest(std::wstring_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
           return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
         });
}

// Points the files' views at storage the release holds: views into
// `document`'s text stay where they are, the release keeping that text
// (`kept`); the others (values joined from several texts, or entries read
// into texts of their own) are copied into `texts`, one block for all.
// Digests, known to be hexadecimal, are put in lower case.
void KeepTexts(std::vector<ReleaseFile>& files, xml::Document& document, std::unique_ptr<wchar_t[]>& kept,
               std::vector<wchar_t>& texts) {
  const std::wstring_view documentText = document.AllText();
  const auto inDocument = [&](std::wstring_view value) {
    return value.empty() || (value.data() >= documentText.data() &&
                             value.data() + value.size() <= documentText.data() + documentText.size());
  };
  const auto forEachView = [](ReleaseFile& f, auto&& visit) {
    visit(f.fileName, false);
    visit(f.dir, false);
    visit(f.version, false);
    visit(f.downAddress, false);
    visit(f.blockMap, false);
    visit(f.sha256, true);
    visit(f.blockMapSha256, true);
    if (f.compressed) {
      visit(f.compressed->address, false);
      visit(f.compressed->sha256, true);
    }
    for (FilePatch& patch : f.patches) {
      visit(patch.address, false);
      visit(patch.sha256, true);
      visit(patch.fromSha256, true);
    }
  };
  size_t copied = 0;
  bool pointsIntoDocument = false;
  for (ReleaseFile& f : files) {
    forEachView(f, [&](std::wstring_view& value, bool) {
      if (!inDocument(value)) copied += value.size();
      if (!value.empty() && inDocument(value)) pointsIntoDocument = true;
    });
  }
  texts.resize(copied);
  if (pointsIntoDocument) kept = std::move(document).TakeText();
  wchar_t* const documentStart = kept.get();
  wchar_t* next = texts.data();
  const auto lowerCase = [](wchar_t* begin, wchar_t* end) {
    std::transform(begin, end, begin,
                   [](wchar_t c) { return c >= L'A' && c <= L'F' ? static_cast<wchar_t>(c | 0x20) : c; });
  };
  for (ReleaseFile& f : files) {
    forEachView(f, [&](std::wstring_view& value, bool digest) {
      wchar_t* start;
      if (inDocument(value)) {
        if (value.empty()) return;
        start = documentStart + (value.data() - documentText.data());
      } else {
        start = next;
        next = std::copy(value.begin(), value.end(), next);
      }
      if (digest) lowerCase(start, start + value.size());
      value = std::wstring_view(start, value.size());
    });
  }
}

// The untrimmed text of mainversion; nullopt without the element, and an
// empty optional-of-optional when it cannot be read.
std::optional<std::optional<std::wstring>> MainVersionText(xml::Node root) {
  const std::optional<xml::Node> element = FindChild(root, kMainVersion);
  // A missing element gives a filled outer optional with nothing inside, which callers accept as a
  // release without a main version.
  if (!element) return std::optional<std::wstring>();
  const std::optional<std::wstring> text = ElementText(*element);
  // Only here is the outer optional empty, and both readers refuse the manifest on it.
  if (!text) return std::nullopt;
  return text;
}

// The digest of `document`'s canonical text in `form`; nullopt when that form
// cannot read it.
std::optional<std::string> DigestIn(const xml::Document& document, CanonicalForm form) {
  const SignedContentReading reading = ReadSignedContent(document, form);
  // A digest that could not be made gives nullopt too, so callers cannot tell it from a form that
  // does not fit.
  return reading.content ? CanonicalDigest(*reading.content) : std::nullopt;
}

// The digest of `content`'s canonical text without its expiry (the first
// `expires` of RootNode, the one readers take), which a publisher renews by
// signing the same release again; `digest` itself where it has none. Takes
// that element out of `content.elements` (in place: a release's elements are
// many), so call it once the full digest is made.
std::optional<std::string> DigestWithoutExpiry(SignedContent& content, const std::string& digest) {
  if (content.hashedDigestWithoutExpiry) return content.hashedDigestWithoutExpiry;
  if (!content.expires || content.form != CanonicalForm::kEveryElement) return digest;
  const auto expiry = std::find_if(content.elements.begin(), content.elements.end(), [](const SignedElement& e) {
    return e.level == SignedElement::Level::kRootValue && e.name == kExpires;
  });
  if (expiry != content.elements.end()) content.elements.erase(expiry);
  return CanonicalDigest(content);
}

// What the offered release is to the installed one of the same sequence.
enum class Likeness { kSame, kRenewed, kOther };

// The same release again: the same canonical text in the installed record's
// form. An older updater's record vouches for six values an entry only, so
// that is all that can be compared with it (it knows no expiry either).
Likeness Compare(const std::string& canonicalDigest, const std::string& digestWithoutExpiry,
                 const std::optional<std::string>& olderFormDigest, const InstalledRelease& installed) {
  if (installed.form == CanonicalForm::kSixValues) {
    return olderFormDigest == installed.canonicalDigest ? Likeness::kSame : Likeness::kOther;
  }
  if (canonicalDigest == installed.canonicalDigest) return Likeness::kSame;
  // An empty digest is one that could not be made: it matches nothing.
  return !digestWithoutExpiry.empty() && digestWithoutExpiry == installed.digestWithoutExpiry ? Likeness::kRenewed
                                                                                              : Likeness::kOther;
}

// For the diagnostic log: a floor held by a record no key here vouches for.
std::wstring UnbelievedNote(const InstalledRelease& installed) {
  return installed.signatureBelieved ? std::wstring()
                                     : L" (the installed record is signed with a key this updater does not hold; "
                                       L"its sequence still holds)";
}

// The sequence rules of a verifying build; empty when the release may be installed.
std::wstring SequenceRefusal(std::wstring_view sequenceText, const std::string& canonicalDigest,
                             const std::string& digestWithoutExpiry, const std::optional<std::string>& olderFormDigest,
                             const ReleaseTrust& trust, const std::optional<InstalledRelease>& installed,
                             RefusalCause& cause) {
  cause = RefusalCause::kUnverified;
  if (sequenceText.empty()) return L"the release carries no sequence";
  const std::optional<std::uint64_t> offered = ReadWholeNumber(sequenceText);
  if (!offered) return L"the release's sequence is not a whole number below 2^50: " + std::wstring(sequenceText);
  const std::wstring offeredText = std::to_wstring(*offered);
  if (!installed) {
    if (*offered < trust.minimumSequence) {
      cause = RefusalCause::kOlder;
      return L"sequence " + offeredText + L" is below the lowest this updater accepts, " +
             std::to_wstring(trust.minimumSequence);
    }
    return {};
  }
  if (*offered < installed->sequence) {
    cause = RefusalCause::kOlder;
    return L"sequence " + offeredText + L" is older than the installed release's " +
           std::to_wstring(installed->sequence) + UnbelievedNote(*installed);
  }
  if (*offered == installed->sequence &&
      Compare(canonicalDigest, digestWithoutExpiry, olderFormDigest, *installed) == Likeness::kOther) {
    return L"sequence " + offeredText + L" is the installed release's, but the release differs from it" +
           UnbelievedNote(*installed);
  }
  return {};
}

// The expiry rules of a verifying build; empty when the release may be installed.
std::wstring ExpiryRefusal(const std::optional<std::int64_t>& expiresAt, const ReleaseTrust& trust,
                           const std::optional<InstalledRelease>& installed) {
  // A manifest without an expiry is accepted until a release with one is installed; from then on,
  // leaving it out is a refusal.
  if (!expiresAt) {
    if (installed && installed->carriesExpiry) {
      return L"the manifest carries no expiry, but the installed release does: a publisher who signs with an "
             L"expiry keeps signing with one";
    }
    return {};
  }
  // The trust may bring its own clock; without one the system's time is used.
  const std::int64_t now = trust.clock ? trust.clock() : UtcNow();
  // The difference is negative before the expiry. With an allowance of 300 seconds, an expiry at
  // 1000 still passes at 1300 and is refused at 1301.
  if (now - *expiresAt <= trust.clockAllowanceSeconds) return {};
  // Whole minutes, split for the message: 7500 seconds are 125 minutes, shown as 2 h 5 min.
  const std::int64_t minutes = (now - *expiresAt) / 60;
  return L"the manifest expired at " + FormatUtcTime(*expiresAt) + L", " + std::to_wstring(minutes / 60) + L" h " +
         std::to_wstring(minutes % 60) + L" min ago by this computer's clock (" + FormatUtcTime(now) +
         L"); the publisher must sign it again";
}

// The `updater` section as the job uses it; nullopt, with `refusal`, when it
// names anything but the updater's own files or leaves out what each needs.
std::optional<UpdaterRelease> ReadUpdaterRelease(const SignedUpdaterSection& section, std::wstring& refusal) {
  UpdaterRelease updater;
  updater.version = section.version;
  if (updater.version.empty()) {
    refusal = L"the updater section gives no version";
    return std::nullopt;
  }
  if (section.files.empty()) {
    refusal = L"the updater section names no file";
    return std::nullopt;
  }
  for (size_t i = 0; i < section.files.size(); ++i) {
    const SignedEntry& entry = section.files[i];
    // Entries are counted from one in messages, in the order of the section.
    const std::wstring where = L"the updater section's entry " + std::to_wstring(i + 1);
    if (!IsUpdaterFilePlace(entry.fileName, entry.dir)) {
      refusal = where + L" names \"" + std::wstring(entry.dir) + std::wstring(entry.fileName) +
                L"\", which is neither the updater's executable nor a file of its language folder";
      return std::nullopt;
    }
    const std::optional<std::uint64_t> size = ReadWholeNumber(entry.size);
    // Unlike an ordinary entry, where size and sha256 may be absent, an updater file must have
    // them; an empty sha256 already fails IsHexDigest.
    if (entry.downAddress.empty() || !size || !IsHexDigest(entry.sha256)) {
      refusal = where + L" needs a downaddress, a size and a sha256";
      return std::nullopt;
    }
    // Compared with SameValue, so two spellings that differ only in ASCII letter case or
    // surrounding blanks count as one file. The first problem refuses the whole section instead of
    // dropping the entry.
    for (const UpdaterFile& earlier : updater.files) {
      if (SameValue(earlier.fileName, entry.fileName) && SameValue(earlier.dir, entry.dir)) {
        refusal = where + L" names " + std::wstring(entry.fileName) + L" a second time";
        return std::nullopt;
      }
    }
    // Strings of its own, because the updater's files do not pass through KeepTexts and would
    // otherwise point into a document about to go.
    UpdaterFile file{std::wstring(entry.fileName), std::wstring(entry.dir), std::wstring(entry.downAddress), *size,
                     std::wstring(entry.sha256)};
    // The same lower case that KeepTexts gives the digests of the ordinary files.
    for (wchar_t& c : file.sha256) c = (c >= L'A' && c <= L'F') ? static_cast<wchar_t>(c | 0x20) : c;
    updater.files.push_back(std::move(file));
  }
  // The executable goes last, so that a run killed in the middle has the
  // shortest while in which a new executable stands beside old language files.
  std::stable_partition(updater.files.begin(), updater.files.end(),
                        [](const UpdaterFile& file) { return !file.dir.empty(); });
  return updater;
}

}  // namespace

const std::string& Release::ManifestBytes() const {
  // Static, so that the reference returned for a release without bytes stays valid after the call.
  static const std::string none;
  return manifestBytes_ ? *manifestBytes_ : none;
}

struct ReleaseReader {
  static ReleaseReading Verified(std::shared_ptr<const std::string> bytes, xml::Document& document,
                                 xml::Node root, const ReleaseTrust& trust,
                                 const std::optional<InstalledRelease>& installed) {
    const std::wstring signature = ReadSignatureText(document);
    if (signature.empty()) return Refused(L"the manifest carries no signature");
    SignedContentReading reading = ReadHashedSignedContent(document);
    if (!reading.content) return Refused(L"the manifest is refused: " + reading.error);
    const std::optional<std::string> digest = CanonicalDigest(*reading.content);
    if (!digest || CheckDigestSignature(*digest, signature, trust.publicKeys) != SignatureState::kValid) {
      if (const std::optional<std::string> older = DigestIn(document, CanonicalForm::kSixValues);
          older && CheckDigestSignature(*older, signature, trust.publicKeys) == SignatureState::kValid) {
        return Refused(L"the manifest is signed in the older form orv-manifest-1, which leaves elements unsigned; "
                       L"it must be signed again with orv-release sign");
      }
      return Refused(L"the signature does not verify under any key this updater trusts");
    }
    const std::optional<std::string> olderFormDigest = DigestIn(document, CanonicalForm::kSixValues);
    const std::string withoutExpiry = DigestWithoutExpiry(*reading.content, *digest).value_or(std::string());
    RefusalCause sequenceCause = RefusalCause::kNone;
    const std::wstring sequenceRefusal = SequenceRefusal(reading.content->sequence, *digest, withoutExpiry,
                                                         olderFormDigest, trust, installed, sequenceCause);
    if (!sequenceRefusal.empty()) return Refused(sequenceRefusal, sequenceCause);

    Release release;
    if (reading.content->expires) {
      release.expiresAt_ = ReadUtcTime(*reading.content->expires);
      if (!release.expiresAt_) {
        return Refused(L"the expiry \"" + std::wstring(*reading.content->expires) +
                       L"\" is not a UTC time written like 2027-01-31T00:00:00Z");
      }
    }
    if (std::wstring refusal = ExpiryRefusal(release.expiresAt_, trust, installed); !refusal.empty()) {
      return Refused(std::move(refusal), RefusalCause::kExpired);
    }
    if (reading.content->updater) {
      std::wstring refusal;
      release.updater_ = ReadUpdaterRelease(*reading.content->updater, refusal);
      if (!release.updater_) return Refused(std::move(refusal));
    }
    // Every child of RootNode is signed (the reading above refused anything
    // else), so its retired values are read from the document itself.
    for (std::size_t i = 0; i < root.ChildCount(); ++i) {
      const xml::Node child = root.Child(i);
      if (!child.IsElement() || child.Name() != kRetired) continue;
      const std::optional<std::wstring> value = ElementText(child);
      std::optional<RetiredFile> retired = value ? ReadRetiredValue(*value) : std::nullopt;
      if (!retired) {
        return Refused(L"the retired file \"" + value.value_or(std::wstring()) +
                       L"\" is not a SHA-256, a space and a file's place");
      }
      release.retired_.push_back(std::move(*retired));
    }
    release.signatureText_ = signature;
    release.canonicalDigest_ = *digest;
    release.olderFormDigest_ = olderFormDigest;
    release.digestWithoutExpiry_ = withoutExpiry;
    release.sequenceText_ = reading.content->sequence;
    const std::optional<std::optional<std::wstring>> mainVersion = MainVersionText(root);
    if (!mainVersion) return Refused(L"the mainversion cannot be read");  // ReadSignedContent refused it already
    release.mainVersion_ = *mainVersion;
    release.files_.reserve(reading.content->entries.size());
    size_t index = 0;
    for (const SignedEntry& entry : reading.content->entries) {
      ++index;
      ReleaseFile& file = release.files_.emplace_back(
          ReleaseFile{entry.fileName, entry.dir, entry.version, entry.downAddress, std::nullopt, {}});
      if (!entry.size.empty()) {
        file.size = ReadWholeNumber(entry.size);
        if (!file.size) return Refused(L"entry " + std::to_wstring(index) + L": size is not a whole number below 2^50");
      }
      if (!entry.sha256.empty()) {
        if (!IsHexDigest(entry.sha256)) {
          return Refused(L"entry " + std::to_wstring(index) + L": sha256 is not 64 hexadecimal digits");
        }
        file.sha256 = entry.sha256;
      }
      const BlockMapValuesReading map = ReadBlockMapValues(entry.blockMap, entry.blockMapSize, entry.blockMapSha256);
      if (!map.problem.empty()) return Refused(L"entry " + std::to_wstring(index) + L": " + map.problem);
      if (map.values) {
        file.blockMap = map.values->address;
        file.blockMapSize = map.values->size;
        file.blockMapSha256 = map.values->sha256;
      }
      TransferFormsReading forms = ReadTransferForms(entry.transferValues);
      if (!forms.problem.empty()) return Refused(L"entry " + std::to_wstring(index) + L": " + forms.problem);
      file.compressed = forms.compressed;
      file.patches = std::move(forms.patches);
    }
    // The files point into the document now, not into the entries read from it.
    reading.content->entries = {};
    KeepTexts(release.files_, document, release.documentText_, release.texts_);
    release.manifestBytes_ = std::move(bytes);
    release.verified_ = true;
    return {std::move(release), {}};
  }

  static ReleaseReading Unverified(std::shared_ptr<const std::string> bytes, xml::Document& document,
                                   xml::Node root) {
    Release release;
    const std::optional<std::optional<std::wstring>> mainVersion = MainVersionText(root);
    if (!mainVersion) return Refused(L"the mainversion cannot be read");
    release.mainVersion_ = *mainVersion;
    std::vector<ManifestEntry> entries;
    if (const std::optional<xml::Node> files = FindChild(root, kStruct)) {
      for (const xml::Node node : StructEntries(*files)) {
        if (std::optional<ManifestEntry> entry = ReadEntry(node)) entries.push_back(std::move(*entry));
      }
    }
    release.files_.reserve(entries.size());
    for (const ManifestEntry& entry : entries) {
      release.files_.push_back(ReleaseFile{entry.fileName, entry.dir, entry.version, entry.downAddress,
                                           ReadWholeNumber(entry.size),
                                           IsHexDigest(entry.sha256) ? std::wstring_view(entry.sha256) : L""});
    }
    KeepTexts(release.files_, document, release.documentText_, release.texts_);
    release.manifestBytes_ = std::move(bytes);
    return {std::move(release), {}};
  }
};

ReleaseReading ReadRelease(std::shared_ptr<const std::string> manifestBytes, const ReleaseTrust& trust,
                           const std::optional<InstalledRelease>& installed) {
  try {
    if (!manifestBytes) manifestBytes = std::make_shared<const std::string>();
    xml::ParseResult parsed = xml::ParseDocument(*manifestBytes, win::SystemCodePageDecoder(), kManifestParsing);
    if (!parsed) return Refused(L"the manifest is not well-formed XML", RefusalCause::kNone);
    // A document without RootNode is no manifest: it is never stored as the record.
    const std::optional<xml::Node> root = FindChild(parsed.Value().Top(), kRootNode);
    if (!root) return Refused(L"the manifest has no RootNode", RefusalCause::kNone);
    if (!trust.verifies) {
      ReleaseReading reading = ReleaseReader::Unverified(std::move(manifestBytes), parsed.Value(), *root);
      reading.cause = RefusalCause::kNone;  // nothing is judged
      return reading;
    }
    ReleaseReading reading = ReleaseReader::Verified(std::move(manifestBytes), parsed.Value(), *root, trust, installed);
    reading.notBelieved = !reading.release;
    return reading;
  } catch (...) {
    return Refused(L"the manifest could not be read", RefusalCause::kNone);
  }
}

ReleaseReading ReadRelease(std::string manifestBytes, const ReleaseTrust& trust,
                           const std::optional<InstalledRelease>& installed) {
  // Moved into shared ownership, so the release can hold on to the bytes without a copy of them.
  return ReadRelease(std::make_shared<const std::string>(std::move(manifestBytes)), trust, installed);
}

// An unverified release holds no signature or digest to check, so under a trust that verifies it
// must be read again from its bytes. The reverse change asks for a new reading as well.
bool CanRecheck(const Release& release, const ReleaseTrust& trust) { return release.Verified() == trust.verifies; }

std::wstring RecheckRelease(const Release& release, const ReleaseTrust& trust,
                            const std::optional<InstalledRelease>& installed, RefusalCause* cause) {
  RefusalCause found = RefusalCause::kNone;
  std::wstring refusal;
  // An unverified reading takes no trust and no record into account.
  // In the order ReadRelease checks them; the rest holds for the release whatever the trust.
  if (release.verified_) {
    if (CheckDigestSignature(release.canonicalDigest_, release.signatureText_, trust.publicKeys) !=
        SignatureState::kValid) {
      found = RefusalCause::kUnverified;
      refusal = L"the signature does not verify under any key this updater trusts";
    } else {
      refusal = SequenceRefusal(release.sequenceText_, release.canonicalDigest_, release.digestWithoutExpiry_,
                                release.olderFormDigest_, trust, installed, found);
      if (refusal.empty()) {
        refusal = ExpiryRefusal(release.expiresAt_, trust, installed);
        found = refusal.empty() ? RefusalCause::kNone : RefusalCause::kExpired;
      }
    }
  }
  if (cause) *cause = found;
  return refusal;
}

bool RenewsInstalled(const Release& release, const std::optional<InstalledRelease>& installed) {
  if (!release.verified_ || !installed || installed->form != CanonicalForm::kEveryElement) return false;
  if (ReadWholeNumber(release.sequenceText_) != installed->sequence) return false;
  const Likeness likeness =
      Compare(release.canonicalDigest_, release.digestWithoutExpiry_, release.olderFormDigest_, *installed);
  return likeness == Likeness::kRenewed || (likeness == Likeness::kSame && !installed->signatureBelieved);
}

std::optional<InstalledRelease> ReadInstalledRelease(const std::string& recordBytes, const ReleaseTrust& trust) {
  const xml::ParseResult parsed = xml::ParseDocument(recordBytes, win::SystemCodePageDecoder(), kManifestParsing);
  // A record that does not parse gives the same answer as one without a valid signature.
  if (!parsed) return std::nullopt;
  return ReadInstalledRelease(parsed.Value(), trust);
}

std::optional<InstalledRelease> ReadInstalledRelease(const xml::Document& record, const ReleaseTrust& trust) {
  const std::wstring signature = ReadSignatureText(record);
  if (signature.empty()) return std::nullopt;
  // A record stored by an older updater carries a signature of the older form,
  // which covers its sequence and six values an entry. It is still believed
  // here, so that an installation keeps its protection against older releases
  // across the change of form; a manifest offered by the server is believed in
  // the form of every element only (ReadRelease).
  std::optional<InstalledRelease> unbelieved;
  for (const CanonicalForm form : {CanonicalForm::kEveryElement, CanonicalForm::kSixValues}) {
    SignedContentReading reading =
        form == CanonicalForm::kEveryElement ? ReadHashedSignedContent(record, false) : ReadSignedContent(record, form);
    if (!reading.content) continue;
    const std::optional<std::uint64_t> sequence = ReadWholeNumber(reading.content->sequence);
    if (!sequence) return std::nullopt;
    std::optional<std::string> digest = CanonicalDigest(*reading.content);
    if (!digest) continue;
    InstalledRelease installed{*sequence, *digest, form, reading.content->expires.has_value(),
                               DigestWithoutExpiry(*reading.content, *digest).value_or(std::string())};
    if (CheckDigestSignature(*digest, signature, trust.publicKeys) == SignatureState::kValid) return installed;
    if (!unbelieved) {
      installed.signatureBelieved = false;
      unbelieved = std::move(installed);
    }
  }
  // Signed, but with no key this updater holds: after a key rotation the old
  // key's records are everywhere. An attacker on the network holds the old
  // releases and their signatures too, so the record's sequence stays the floor
  // and its expiry stays demanded (an expiry in any form of it counts). A
  // local user who can write the record could break the installation anyway.
  if (unbelieved) {
    const std::optional<xml::Node> root = FindChild(record.Top(), kRootNode);
    if (root && FindChild(*root, kExpires)) unbelieved->carriesExpiry = true;
  }
  return unbelieved;
}

}  // namespace orv::manifest
