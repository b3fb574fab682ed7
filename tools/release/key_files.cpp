/*
 * Creates and reads the publisher's private key files and resolves a public key given as text or
 * as a path. A new key file is held by a guard object from its creation until its bytes are
 * flushed, so each early return removes it. Failures come back as an empty or false result with a
 * reason in `error`.
 */
#include "release/key_files.h"

#include <windows.h>

#include "base/base64.h"
#include "base/utf.h"
#include "manifest/manifest_signature.h"
#include "release/owner_only_security.h"
#include "win/handle.h"
#include "win/system_error.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {

// A file this process has just created: closed, then deleted, when it goes
// before it was marked complete.
class NewFile {
 public:
  NewFile(win::FileHandle handle, std::wstring path) : handle_(std::move(handle)), path_(std::move(path)) {}
  // The handle must be closed first: the file was opened without sharing, so deleting it while
  // that handle is open would fail.
  ~NewFile() {
    handle_.Reset();
    if (!complete_) ::DeleteFileW(path_.c_str());
  }
  // A copy would carry its own `complete_` flag and could delete a file that the other object had
  // already marked complete.
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  HANDLE Get() const { return handle_.Get(); }
  void Complete() { complete_ = true; }

 private:
  win::FileHandle handle_;
  std::wstring path_;
  bool complete_ = false;
};

}  // namespace

bool WriteNewPrivateKeyFile(const std::wstring& path, const Secret& privateKey, std::wstring& error) {
  // The descriptor is passed to CreateFileW itself, so the file never exists with wider access,
  // not even while still empty.
  OwnerOnlySecurity security;
  if (!security.Valid()) {
    error = L"cannot build an owner-only security descriptor for " + path;
    return false;
  }
  // CREATE_NEW: a key that exists may be the only copy of a publisher's key.
  win::FileHandle handle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    // The code is saved before any text is built, because later system calls may overwrite it.
    const DWORD code = ::GetLastError();
    error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                ? path + L" exists already; it is not replaced"
                : L"cannot create " + path + L": " + win::DescribeSystemError(code);
    return false;
  }
  // From here on, leaving the function without Complete() deletes the file.
  NewFile file(std::move(handle), path);
  // The 96 key bytes become 128 base64 characters, so the file is 130 bytes long with its line
  // end.
  const Secret line(EncodeBase64(privateKey.Bytes()) + "\r\n");
  DWORD written = 0;
  // A short write or a failed flush counts as failure too: success is reported only after the
  // system has accepted and flushed the whole line.
  if (!::WriteFile(file.Get(), line.Bytes().data(), static_cast<DWORD>(line.Bytes().size()), &written, nullptr) ||
      written != line.Bytes().size() || !::FlushFileBuffers(file.Get())) {
    const DWORD code = ::GetLastError();
    error = L"cannot write " + path + L": " + win::DescribeSystemError(code);
    return false;
  }
  file.Complete();
  return true;
}

std::optional<Secret> ReadPrivateKeyFile(const std::wstring& path, std::wstring& error) {
  std::optional<std::string> text = win::ReadWholeFile(path);
  if (!text) {
    error = L"cannot read the key file " + path;
    return std::nullopt;
  }
  const Secret contents(std::move(*text));
  std::optional<std::string> key = manifest::ParsePrivateKey(contents.Bytes());
  if (!key) {
    error = path + L" is not a private key file (one line of base64 of 96 bytes)";
    return std::nullopt;
  }
  return Secret(std::move(*key));
}

std::optional<std::string> ResolvePublicKey(const std::wstring& argument, std::wstring& error) {
  // Because the text is tried first, a file whose name is itself a valid public key can only be
  // reached through a longer path, such as one with a folder in front.
  if (std::optional<std::string> key = manifest::ParsePublicKey(EncodeUtf8(argument))) return key;
  const std::optional<std::string> text = win::ReadWholeFile(argument);
  if (!text) {
    error = L"\"" + argument + L"\" is neither a public key (base64 of 64 bytes) nor a readable file";
    return std::nullopt;
  }
  std::optional<std::string> key = manifest::ParsePublicKey(*text);
  // `error` is set only on failure; the empty optional is then returned as it is.
  if (!key) error = argument + L" holds no public key (base64 of 64 bytes)";
  return key;
}

}  // namespace orv::release
