// The release a manifest offers, made once from the fetched bytes. It is what
// every stage of an update works from: selection, download, the check of each
// staged file, and the record stored at the end.
//
// In a verifying build a Release exists only when the manifest's signature
// verifies under a built-in key, in the form that covers every element, and
// its sequence may follow the installed release. A manifest holding anything
// that signature does not cover (a comment, an attribute, an element inside a
// value...) is refused like an unsigned one: its bytes become the local
// version record, which must hold nothing the publisher did not sign. Its
// files are the signed entries, with their six values the stages use, in
// signed order.
// A development build that installs unsigned files reads the entries by the
// plain manifest rules instead (an entry any of whose ten elements cannot be
// read is left out).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_reader.h"
#include "manifest/canonical_text.h"
#include "manifest/release_trust.h"
#include "manifest/retired_files.h"
#include "manifest/transfer_forms.h"

namespace orv::manifest {

// One file of a release, trimmed values. The texts are views into the Release
// that holds the file.
struct ReleaseFile {
  std::wstring_view fileName;
  std::wstring_view dir;
  std::wstring_view version;
  std::wstring_view downAddress;
  std::optional<std::uint64_t> size;  // absent when the entry gives none
  std::wstring_view sha256;           // 64 lower-case hexadecimal digits, or empty when the entry gives none
  // The file's block map, in a verified release only: its address (joined to
  // the base address as downAddress is; empty when the entry names no map),
  // its size and its SHA-256 (lower-case).
  std::wstring_view blockMap = {};
  std::uint64_t blockMapSize = 0;
  std::wstring_view blockMapSha256 = {};
  // Other forms of the file to fetch, in a verified release only
  // (transfer_forms.h): its zstd-compressed whole and zstd patches from
  // earlier versions; addresses as blockMap, digests lower-case.
  std::optional<CompressedForm> compressed = {};
  std::vector<FilePatch> patches = {};
};

// The signed release a local version record holds.
struct InstalledRelease {
  std::uint64_t sequence = 0;
  std::string canonicalDigest;  // the SHA-256 of its canonical text in `form` (see canonical_text.h)
  CanonicalForm form = CanonicalForm::kEveryElement;  // the older form: a record an older updater stored
  // Its publisher signs with an expiry: a later manifest without one is not believed.
  bool carriesExpiry = false;
  // The SHA-256 of its canonical text without its expiry, in the form of every
  // element: the same release signed again with another expiry has the same.
  std::string digestWithoutExpiry;
  // False for a record whose signature no key of this updater verifies (it
  // was signed with a key the publisher has since moved away from): its
  // sequence and its expiry still bind what may follow it.
  bool signatureBelieved = true;
};

// One of the updater's own files (entry_rules.h: IsUpdaterFilePlace), as the
// manifest's `updater` section signs it. Paths are relative to the updater's folder.
struct UpdaterFile {
  std::wstring fileName;
  std::wstring dir;  // empty, or the language folder
  std::wstring downAddress;
  std::uint64_t size = 0;
  std::wstring sha256;  // lower-case hexadecimal
};

// The updater's own release, in a verified release only.
struct UpdaterRelease {
  std::wstring version;
  std::vector<UpdaterFile> files;  // each place once, the executable last
};

// Why a verifying reading did not believe a manifest, as the user is told it:
// the publisher's remedy differs for each.
enum class RefusalCause {
  kNone,
  kUnverified,  // the signature does not verify, or the manifest holds what it does not cover
  kOlder,       // the release's sequence does not follow the installed one's
  kExpired,     // past its expiry, or without one where the installed release carries one
};

// Moves, never copies: its files point into its own storage.
class Release {
 public:
  Release() = default;
  Release(Release&&) = default;
  Release& operator=(Release&&) = default;
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

  // The manifest as received, which becomes the local version record.
  const std::string& ManifestBytes() const;
  // The same bytes, for whoever keeps them beyond the release (no copy).
  const std::shared_ptr<const std::string>& SharedManifestBytes() const { return manifestBytes_; }
  // The text of mainversion as the manifest has it (untrimmed, for the status
  // lines); nullopt when RootNode has no mainversion.
  const std::optional<std::wstring>& MainVersion() const { return mainVersion_; }
  const std::vector<ReleaseFile>& Files() const { return files_; }
  // True when the signature was checked; every file then carries what it must
  // be checked against.
  bool Verified() const { return verified_; }
  // The time (seconds since the epoch) after which the manifest is no longer
  // believed; absent when it gives none.
  std::optional<std::int64_t> ExpiresAt() const { return expiresAt_; }
  // The updater's own release, when the manifest carries one.
  const std::optional<UpdaterRelease>& Updater() const { return updater_; }
  // The files the release retires (retired_files.h), in signed order; in a
  // verified release only.
  const std::vector<RetiredFile>& Retired() const { return retired_; }

 private:
  friend struct ReleaseReader;
  friend std::wstring RecheckRelease(const Release&, const ReleaseTrust&, const std::optional<InstalledRelease>&,
                                     RefusalCause*);
  friend bool RenewsInstalled(const Release&, const std::optional<InstalledRelease>&);
  std::shared_ptr<const std::string> manifestBytes_;
  std::optional<std::wstring> mainVersion_;
  // The files' texts: mostly in the document's own text, the rest in one
  // block; a move leaves both where they are.
  std::unique_ptr<wchar_t[]> documentText_;
  std::vector<wchar_t> texts_;
  std::vector<ReleaseFile> files_;
  bool verified_ = false;
  // Of a verified release, what its trust was decided on.
  std::wstring signatureText_;
  std::string canonicalDigest_;
  // The digest of its text in the older form, to tell the same release again
  // from another where an older updater's record is installed; absent where
  // that form cannot read it.
  std::optional<std::string> olderFormDigest_;
  std::string digestWithoutExpiry_;  // as InstalledRelease::digestWithoutExpiry
  std::wstring sequenceText_;
  std::optional<std::int64_t> expiresAt_;
  std::optional<UpdaterRelease> updater_;
  std::vector<RetiredFile> retired_;
};

struct ReleaseReading {
  std::optional<Release> release;
  std::wstring refusal;  // why there is none, for the diagnostic log; never shown in the status log
  // A verifying reading refused a manifest that was read (a RootNode in well-formed
  // XML): its signature, sequence, expiry or signed values are not believed. False
  // for bytes that are no manifest at all, which a broken transfer or a page of a
  // proxy gives as well.
  bool notBelieved = false;
  RefusalCause cause = RefusalCause::kNone;  // kNone unless notBelieved
};

// Parses `manifestBytes` and, when `trust` verifies, checks the signature and
// the sequence against `installed` (the signed release the local version record
// holds, if any): a release must carry a sequence; it must not be lower than
// the installed one, and may equal it only when it is the same release again,
// or the same signed again with another expiry (RenewsInstalled); where none
// is installed it must reach trust.minimumSequence. A record signed with a
// key this updater does not hold binds all the same (signatureBelieved). A release that
// gives an expiry is not believed once trust.clock is past it by more than
// trust.clockAllowanceSeconds, nor one without an expiry where the installed
// release carries one. An `updater` section must name the updater's own files
// only (IsUpdaterFilePlace), each once with its address, size and digest, and
// give a version.
// The release keeps `manifestBytes` (null reads as no bytes) and shares them
// with whoever else holds them.
ReleaseReading ReadRelease(std::shared_ptr<const std::string> manifestBytes, const ReleaseTrust& trust,
                           const std::optional<InstalledRelease>& installed);
ReleaseReading ReadRelease(std::string manifestBytes, const ReleaseTrust& trust,
                           const std::optional<InstalledRelease>& installed);

// A release already read is judged again, without reading its bytes again,
// for another trust or another installed release: the refusal ReadRelease of
// its bytes under `trust` and `installed` would give, or empty where it would
// give the release. Only for a release read the way `trust` reads (verifying
// or not: CanRecheck); the files and main version of a release do not depend
// on either.
bool CanRecheck(const Release& release, const ReleaseTrust& trust);
// `cause`, when given, receives why (kNone where it is believed).
std::wstring RecheckRelease(const Release& release, const ReleaseTrust& trust,
                            const std::optional<InstalledRelease>& installed, RefusalCause* cause = nullptr);

// True when `release` (verified) is the installed release signed again: the
// same sequence and, in the form of every element, the same canonical text
// but for its expiry, with a new expiry, or over a record whose signature this
// updater does not believe. Its bytes then make the better record.
bool RenewsInstalled(const Release& release, const std::optional<InstalledRelease>& installed);

// The signed release that a record's bytes hold, when it carries a signature
// and a sequence. Unlike a manifest offered, a record signed in the older form
// is believed too (see canonical_text.h). A record whose signature does not
// verify under `trust` is still the installed release, with signatureBelieved
// false: the publisher's keys change (a new key built in, the old one dropped),
// and an installation must not lose its floor to an older release with them.
std::optional<InstalledRelease> ReadInstalledRelease(const std::string& recordBytes, const ReleaseTrust& trust);
std::optional<InstalledRelease> ReadInstalledRelease(const xml::Document& record, const ReleaseTrust& trust);

}  // namespace orv::manifest
