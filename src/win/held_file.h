// A downloaded file that is hashed while it is written and held open from its
// first byte until it is installed. The bytes are written in order as they
// come, in blocks, and off the SHA extensions each written block is digested
// on a thread of the file's own (base/sha256_pipeline), so the transfer does
// not wait for the digest; Commit does. The handle shares reading only, so nobody
// can write, rename or delete the file meanwhile, and the file that is
// installed is provably the one whose bytes were hashed. It is installed by
// renaming it through the same handle, in one step, where the target is on
// the same volume. While held, others can open the file for reading only if
// they share writing and deleting (the handle has both). Worker threads; one
// owner at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256_pipeline.h"
#include "win/crypto.h"
#include "win/handle.h"
#include "win/http_body_sink.h"

namespace orv::win {

class FileReader;
class HeldFolder;

class HeldFile : public HttpBodySink {
 public:
  // The file is created (or emptied) at `path` when the transfer's body begins.
  // `digestPath` and `pipelineMode` are for tests and benches; by default the
  // digest has a thread of its own only off the SHA extensions (see
  // kBlockSize).
  explicit HeldFile(std::wstring path, Sha256Path digestPath = ChosenSha256Path(),
                    std::optional<DigestPipeline::Mode> pipelineMode = std::nullopt);
  ~HeldFile() override;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Holds the file that is already at the path, for a transfer that may
  // continue it: Continue() then hashes its bytes and appends the body, while
  // Open() empties it first. False, holding nothing, when there is no such
  // file or it cannot be held. `size` is what it holds.
  bool HoldExisting(std::uint64_t& size, std::wstring& error);
  // Holds the file that is already at the path and hashes it whole, as if it
  // had just been received (a file an earlier job staged). False, holding
  // nothing, when there is no such file or it cannot be held or read.
  bool HoldWhole(std::wstring& error);
  // Makes a new, empty file with a name of its own in `folder` (which exists)
  // and holds it from then on; Path() then names it, and Open() writes it
  // from its start. False, holding nothing, when no such file could be made.
  bool CreateUnique(const std::wstring& folder, std::wstring& error);

  bool Open(std::int64_t announced, std::wstring& error) override;
  // Only for a file held by HoldExisting whose length is `from`; its bytes
  // are read back through the digest (never a digest stored earlier).
  bool Continue(std::int64_t from, std::int64_t announced, std::wstring& error) override;
  bool Write(const char* data, std::size_t size, std::wstring& error) override;
  bool Commit(std::wstring& error) override;

  // Once committed: what was written, and where the file now is.
  std::uint64_t Size() const { return size_; }
  const std::optional<std::string>& Sha256Hex() const { return sha256Hex_; }
  const std::wstring& Path() const { return path_; }

  // Renames the held file to `target` through its handle (replacing a file
  // there only when `replace`); where that cannot be done in one step (another
  // volume), copies its bytes from the handle into a journaled temporary beside
  // `target` and moves that there, and the held file stays where it was
  // (Path() tells). False with `error` when neither works.
  bool MoveOver(const std::wstring& target, std::wstring& error, bool replace = true);
  // The same into the held folder `folder` under `name`, the rename made
  // relative to the folder's handle. A file that did not land in the folder
  // (see HeldFolder::Contains) is moved back and the move refused; `checkLanded`
  // false leaves that look out, for a caller that has just seen the folder
  // lead to itself (a rename through it).
  bool MoveInto(const HeldFolder& folder, std::wstring_view name, std::wstring& error, bool replace,
                bool checkLanded = true);
  // True when Path() still names the very file held: a handle renamed or
  // deleted through is acted on by that name where the system keeps only
  // names for it (Wine), so nothing of the kind is done once it is not.
  bool IsAtItsPath() const;
  // Once committed: `reader` reads the held file through its handle, never
  // by its path. False with `error` when it cannot.
  bool ReadBack(FileReader& reader, std::wstring& error) const;
  // Deletes the file through its handle (a failed or refused transfer).
  void Discard();
  // Writes out what was received and lets go of the file, which stays where
  // it is (a broken transfer whose bytes are kept). False when the bytes
  // could not all be written; the file then holds fewer of them, in order.
  bool Keep(std::wstring& error);
  // Lets go of the file (once it is installed, so that the client can load it).
  void Close() { file_.Reset(); }

  // The bytes written and digested per block (the last one of a file may be
  // shorter), and how many blocks go round between the transfer and the digest.
  // A file of one block or less is digested inline, at Commit. On the SHA
  // extensions (1.4 to 1.6 GB/s) every block is digested inline as it is
  // written: measured on a 1 GiB job under Wine on two cores, a thread of its
  // own made the job slower (about 1.5 to 2 s), while off the extensions
  // (about 260 MB/s) it made it faster (about 20 s down to 15 s).
  static constexpr std::size_t kBlockSize = 1 << 20;
  static constexpr std::size_t kBlockCount = 4;

 private:
  bool WritePending(std::wstring& error);
  // Writes the full block and hands it to the digest.
  bool PassOn(std::wstring& error);
  void ReserveWriteBuffer(std::int64_t announced);
  bool CopyOver(const std::wstring& target, std::wstring& error, bool replace);

  std::wstring path_;
  FileHandle file_;
  Sha256Stream hash_;
  // After hash_, which its thread feeds: it goes (and its thread ends) first.
  DigestPipeline digest_;
  std::vector<char> pending_;  // the block being filled
  std::uint64_t size_ = 0;
  std::uint64_t held_ = 0;  // bytes found by HoldExisting
  std::optional<std::string> sha256Hex_;
};

}  // namespace orv::win
