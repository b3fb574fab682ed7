// The local version record: the manifest of the release last installed, kept
// as "..\Version.xml" beside the updater's folder. Only
// StoreLocalVersionRecord writes it.
//
// Every function takes `appDir`, the updater's folder with its trailing
// backslash. They hold no shared state besides the file and may run on any
// thread; nothing here reports to the user or throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "manifest/file_version_index.h"
#include "manifest/release.h"
#include "manifest/release_trust.h"

namespace orv::manifest {

// appDir + "..\Version.xml"
std::wstring LocalVersionRecordPath(const std::wstring& appDir);

// The installed main version, trimmed; empty when it cannot be determined
// (no record, a record that does not parse, no RootNode or mainversion, or a
// mainversion that cannot be read).
std::wstring ReadLocalMainVersion(const std::wstring& appDir);

// The installed version of the file named `fileName` in the folder `dir`
// (both compared trimmed and with ASCII letters folded; the first matching
// entry wins; entries whose filename, dir or version cannot be read are
// skipped), trimmed. Empty when the record, its RootNode or Struct is missing
// or no entry matches. nullopt when the record exists but cannot be read or
// parsed: the caller decides what that means for the file at hand.
std::optional<std::wstring> FindLocalFileVersion(const std::wstring& appDir, std::wstring_view fileName,
                                                 std::wstring_view dir);

// Stores the manifest bytes as received as the new record, provided they parse
// as XML; otherwise the existing record is left untouched. The record is
// replaced in one step, so a failure part-way leaves the old one whole. (An
// update job writes its record as part of its install: install_transaction.h.)
// Returns whether the record now holds them.
bool StoreLocalVersionRecord(const std::wstring& appDir, const std::string& manifestBytes);

// The record read once, for a job that looks up many files and checks the
// release it is offered against the one installed: FindFileVersion gives
// what FindLocalFileVersion gave when the record was loaded, from an index
// instead of a walk over every entry, except for a record that cannot be
// read: the job takes that as a record that lists no file (a damaged or empty
// record after a crash must not keep every file from being installed).
class LocalVersionRecord {
 public:
  // With `trust` that verifies, the record's signature is checked too (Installed).
  static LocalVersionRecord Load(const std::wstring& appDir, const ReleaseTrust* trust = nullptr);

  std::optional<std::wstring> FindFileVersion(std::wstring_view fileName, std::wstring_view dir) const;
  // The same as a view into the record, valid while it lives (never absent:
  // a record that cannot be read lists no file).
  std::wstring_view FindFileVersionView(std::wstring_view fileName, std::wstring_view dir) const;
  // True when the record lists a file at that place: one the updater installed.
  bool Lists(std::wstring_view fileName, std::wstring_view dir) const;
  // What ReadLocalMainVersion gave when the record was loaded.
  const std::wstring& MainVersion() const { return mainVersion_; }
  // True when a record exists but cannot be read or parsed; it then lists no
  // file (every lookup gives the empty version) and no main version.
  bool Unreadable() const { return unreadable_; }
  // The signed release the record holds; nullopt when there is no record, when
  // it carries no signature or sequence, or when it was loaded without a trust
  // that verifies (ReadInstalledRelease: a signature no key of the trust
  // verifies still gives the installed release, not believed).
  const std::optional<InstalledRelease>& Installed() const { return installed_; }

 private:
  bool unreadable_ = false;
  std::wstring mainVersion_;
  std::optional<InstalledRelease> installed_;
  FileVersionIndex versions_;
};

// Where `release` is the installed release signed again (RenewsInstalled: a
// new expiry, or a signature this updater believes over a record it does not),
// its bytes become the record, written as StoreLocalVersionRecord writes it.
enum class RecordRenewal { kNotARenewal, kRenewed, kFailed };
RecordRenewal RenewLocalVersionRecord(const std::wstring& appDir, const Release& release,
                                      const LocalVersionRecord& installed);

}  // namespace orv::manifest
