#include "win/held_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "win/file_operations.h"
#include "win/system_error.h"
#include "win/temp_journal.h"

namespace orv::win {
namespace {

// WinHTTP hands out small blocks; one write per block would cost more than the transfer.
constexpr std::size_t kWriteBuffer = 1 << 20;

std::wstring LastError(const std::wstring& what) { return what + L": " + DescribeSystemError(::GetLastError()); }

}  // namespace

HeldFile::~HeldFile() = default;

bool HeldFile::HoldExisting(std::uint64_t& size, std::wstring& error) {
  file_.Reset(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER length{};
  if (!file_ || !::GetFileSizeEx(file_.Get(), &length)) {
    error = LastError(L"cannot hold " + path_);
    file_.Reset();
    return false;
  }
  held_ = static_cast<std::uint64_t>(length.QuadPart);
  size = held_;
  return true;
}

bool HeldFile::HoldWhole(std::wstring& error) {
  std::uint64_t size = 0;
  if (!HoldExisting(size, error)) return false;
  // An empty file has nothing to read back: its digest is that of no bytes.
  const bool read = size == 0 || Continue(static_cast<std::int64_t>(size), static_cast<std::int64_t>(size), error);
  if (!read || !Commit(error)) {
    file_.Reset();
    return false;
  }
  return true;
}

bool HeldFile::CreateUnique(const std::wstring& folder, std::wstring& error) {
  // Names go on from where the last one stopped, so a folder of earlier
  // transfers is not searched from its start each time.
  static std::atomic<unsigned> nextName{static_cast<unsigned>(::GetTickCount64() ^ ::GetCurrentProcessId())};
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    wchar_t name[24] = {};
    std::swprintf(name, std::size(name), L"orv%08X.tmp", nextName.fetch_add(1));
    const std::wstring path = folder + name;
    file_.Reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file_) {
      path_ = path;
      held_ = 0;
      return true;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      error = L"cannot create a file in " + folder + L": " + DescribeSystemError(code);
      return false;
    }
  }
  error = L"cannot create a file in " + folder + L": every name tried is taken";
  return false;
}

bool HeldFile::Continue(std::int64_t from, std::int64_t, std::wstring& error) {
  if (!file_ || from <= 0 || static_cast<std::uint64_t>(from) != held_) {
    error = L"the body does not continue the " + std::to_wstring(held_) + L" bytes held in " + path_;
    return false;
  }
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN)) {
    error = LastError(L"cannot read " + path_);
    return false;
  }
  std::vector<char> block(kWriteBuffer);
  std::uint64_t left = held_;
  while (left > 0) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(left, block.size()));
    if (!::ReadFile(file_.Get(), block.data(), wanted, &read, nullptr) || read == 0) {
      error = LastError(L"cannot read the held bytes of " + path_);
      return false;
    }
    if (!hash_.Add(std::string_view(block.data(), read))) {
      error = L"cannot hash the held bytes";
      return false;
    }
    left -= read;
  }
  // The file pointer now stands at the end of the held bytes.
  size_ = held_;
  pending_.reserve(kWriteBuffer);
  return true;
}

bool HeldFile::Open(std::int64_t announced, std::wstring& error) {
  if (file_) {
    // Held by HoldExisting: the body starts the file anew.
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_.Get())) {
      error = LastError(L"cannot empty " + path_);
      return false;
    }
    held_ = 0;
    ReserveWriteBuffer(announced);
    return true;
  }
  // DELETE access lets the file be renamed and deleted through this handle;
  // sharing only reading keeps everybody else from writing, renaming or deleting it.
  file_.Reset(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file_) {
    error = LastError(L"cannot create " + path_);
    return false;
  }
  ReserveWriteBuffer(announced);
  return true;
}

bool HeldFile::Write(const char* data, std::size_t size, std::wstring& error) {
  if (!hash_.Add(std::string_view(data, size))) {
    error = L"cannot hash the body";
    return false;
  }
  size_ += size;
  if (pending_.size() + size > kWriteBuffer && !Flush(error)) return false;
  if (size >= kWriteBuffer) {
    DWORD written = 0;
    if (!::WriteFile(file_.Get(), data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
      error = LastError(L"cannot write " + path_);
      return false;
    }
    return true;
  }
  pending_.insert(pending_.end(), data, data + size);
  return true;
}

bool HeldFile::Flush(std::wstring& error) {
  if (pending_.empty()) return true;
  DWORD written = 0;
  if (!::WriteFile(file_.Get(), pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr) ||
      written != pending_.size()) {
    error = LastError(L"cannot write " + path_);
    return false;
  }
  pending_.clear();
  return true;
}

bool HeldFile::Commit(std::wstring& error) {
  if (!Flush(error)) return false;
  const std::optional<std::string> digest = hash_.Finish();
  if (!digest) {
    error = L"cannot finish the digest";
    return false;
  }
  sha256Hex_ = ToHex(*digest);
  // Held until the install, maybe beside thousands of others: the buffer goes now.
  std::vector<char>().swap(pending_);
  return true;
}

void HeldFile::ReserveWriteBuffer(std::int64_t announced) {
  // A small file needs no more than its own size.
  const std::size_t wanted =
      announced > 0 && static_cast<std::uint64_t>(announced) < kWriteBuffer ? static_cast<std::size_t>(announced)
                                                                            : kWriteBuffer;
  pending_.reserve(wanted);
}

bool HeldFile::MoveOver(const std::wstring& target, std::wstring& error, bool replace) {
  if (!file_ || !sha256Hex_) {
    error = L"the file was not received whole";
    return false;
  }
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), target.size() * sizeof(wchar_t));
  if (::SetFileInformationByHandle(file_.Get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
    path_ = target;
    return true;
  }
  if (::GetLastError() == ERROR_NOT_SAME_DEVICE) return CopyOver(target, error, replace);
  error = LastError(L"cannot move the staged file over " + target);
  return false;
}

bool HeldFile::CopyOver(const std::wstring& target, std::wstring& error, bool replace) {
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring temporary = CreateJournaledTempFile(slash == std::wstring::npos ? L".\\" : target.substr(0, slash + 1));
  if (temporary.empty()) {
    error = LastError(L"cannot create a temporary file beside " + target);
    return false;
  }
  bool copied = false;
  {
    FileHandle copy(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    LARGE_INTEGER start{};
    copied = copy && ::SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN);
    std::vector<char> block(kWriteBuffer);
    while (copied) {
      DWORD read = 0;
      if (!::ReadFile(file_.Get(), block.data(), static_cast<DWORD>(block.size()), &read, nullptr)) copied = false;
      if (!copied || read == 0) break;
      DWORD written = 0;
      copied = ::WriteFile(copy.Get(), block.data(), read, &written, nullptr) && written == read;
    }
  }
  if (copied && (replace ? MoveReplacing(temporary, target)
                        : ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0)) {
    return true;
  }
  error = LastError(L"cannot copy the staged file over " + target);
  ::DeleteFileW(temporary.c_str());
  return false;
}

bool HeldFile::Keep(std::wstring& error) {
  if (!file_) return true;
  const bool written = Flush(error);
  file_.Reset();
  return written;
}

void HeldFile::Discard() {
  if (!file_) return;
  FILE_DISPOSITION_INFO disposition{TRUE};
  ::SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition, sizeof disposition);
  file_.Reset();
}

}  // namespace orv::win
