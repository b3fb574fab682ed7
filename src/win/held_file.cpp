#include "win/held_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "win/disk_space.h"
#include "win/file_operations.h"
#include "win/file_reader.h"
#include "win/held_folder.h"
#include "win/system_error.h"
#include "win/temp_journal.h"

namespace orv::win {
namespace {

std::wstring LastError(const std::wstring& what) { return what + L": " + DescribeSystemError(::GetLastError()); }

}  // namespace

// Unless a mode is given, the digest runs inline for kExtensions and on a thread otherwise. The
// callback captures `this`, so the object must stay at its address while the pipeline may call it.
HeldFile::HeldFile(std::wstring path, Sha256Path digestPath, std::optional<DigestPipeline::Mode> pipelineMode)
    : path_(std::move(path)),
      hash_(digestPath),
      digest_([this](std::string_view bytes) { return hash_.Add(bytes); }, kBlockSize, kBlockCount,
              pipelineMode.value_or(digestPath == Sha256Path::kExtensions ? DigestPipeline::Mode::kInline
                                                                           : DigestPipeline::Mode::kThreaded)) {}

// Does not call Discard: a file neither moved nor discarded stays on disk.
HeldFile::~HeldFile() = default;

// Takes the file without digesting it; Continue must follow to go on after its bytes, or Open to
// start over. Fails while somebody else has the file open for writing, because the share mode here
// allows reading alone.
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
  // On success the file pointer is at the start and `size` is the length found.
  if (!HoldExisting(size, error)) return false;
  // An empty file has nothing to read back: its digest is that of no bytes.
  const bool read = size == 0 || Continue(static_cast<std::int64_t>(size), static_cast<std::int64_t>(size), error);
  if (!read || !Commit(error)) {
    // Lets go of the file but leaves it on disk.
    file_.Reset();
    return false;
  }
  return true;
}

// `folder` needs its trailing separator, since the name is appended as it is. CREATE_NEW is what
// makes the name unique: it fails if the file exists, even when another process picked the same
// name at that moment.
bool HeldFile::CreateUnique(const std::wstring& folder, std::wstring& error) {
  // Names go on from where the last one stopped, so a folder of earlier
  // transfers is not searched from its start each time.
  static std::atomic<unsigned> nextName{static_cast<unsigned>(::GetTickCount64() ^ ::GetCurrentProcessId())};
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    wchar_t name[24] = {};
    // Eight hex digits, zero-filled: 0x1A2B gives orv00001A2B.tmp. The atomic counter keeps
    // threads from trying the same name.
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
    // Other errors, such as denied access, would meet the next name as well, so the search ends
    // here.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      error = L"cannot create a file in " + folder + L": " + DescribeSystemError(code);
      return false;
    }
  }
  error = L"cannot create a file in " + folder + L": every name tried is taken";
  return false;
}

// Puts the held bytes through the digest, which must see the file from its first byte. `from` must
// equal held_ exactly, otherwise the new bytes would leave a gap or overlap; zero is refused, so
// an empty file does not belong here.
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
  // Read here and digested on the pipeline's thread, block by block.
  std::uint64_t left = held_;
  while (left > 0) {
    std::vector<char> block = digest_.TakeBlock();
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockSize)));
    DWORD read = 0;
    if (!::ReadFile(file_.Get(), block.data(), static_cast<DWORD>(block.size()), &read, nullptr) || read == 0) {
      error = LastError(L"cannot read the held bytes of " + path_);
      digest_.Abandon();
      return false;
    }
    // A read may return less than asked for. The block shrinks to what came, and the loop fetches
    // the rest.
    block.resize(read);
    digest_.Give(std::move(block));
    left -= read;
  }
  // The file pointer now stands at the end of the held bytes.
  size_ = held_;
  // Writes from here on append, because reading left the file pointer at the end.
  pending_ = digest_.TakeBlock();
  return true;
}

// `announced` affects the buffer alone, not how much may be written. A file already held is
// emptied through its own handle, so it is not released in between.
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
  // Counted before anything reaches the disk, so after a failure size_ includes bytes that were
  // not written.
  size_ += size;
  while (size > 0) {
    // Fills the block up to kBlockSize and no further. With room for 10 bytes and 25 arriving, 10
    // complete the block, it is passed on, and 15 start the next.
    const std::size_t taken = std::min(size, kBlockSize - pending_.size());
    pending_.insert(pending_.end(), data, data + taken);
    data += taken;
    size -= taken;
    if (pending_.size() == kBlockSize && !PassOn(error)) return false;
  }
  return true;
}

bool HeldFile::WritePending(std::wstring& error) {
  if (pending_.empty()) return true;
  DWORD written = 0;
  const BOOL wrote = ::WriteFile(file_.Get(), pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr);
  if (!wrote) NoteWriteFailure(::GetLastError());
  if (!wrote || written != pending_.size()) {
    error = LastError(L"cannot write " + path_);
    return false;
  }
  return true;
}

// Disk first, digest second: Give moves the block away, so it could not be written afterwards. A
// fresh block must then take its place.
bool HeldFile::PassOn(std::wstring& error) {
  if (!WritePending(error)) return false;
  digest_.Give(std::move(pending_));
  pending_ = digest_.TakeBlock();
  return true;
}

// Writes and digests the last, partly filled block. The handle stays open afterwards, so the
// digested content remains protected from other writers until the move.
bool HeldFile::Commit(std::wstring& error) {
  if (!WritePending(error)) return false;
  // Held until the install, maybe beside thousands of others: every block goes now.
  const bool digested = digest_.Finish(std::move(pending_));
  pending_ = std::vector<char>();
  const std::optional<std::string> digest = digested ? hash_.Finish() : std::nullopt;
  if (!digest) {
    error = L"cannot finish the digest";
    return false;
  }
  // Set after both the writing and the digest succeeded; MoveOver takes it as proof of a whole
  // file.
  sha256Hex_ = ToHex(*digest);
  return true;
}

// Zero, a negative length or one of at least a full block takes a block from the pipeline instead.
void HeldFile::ReserveWriteBuffer(std::int64_t announced) {
  // A small file needs no more than its own size.
  if (announced > 0 && static_cast<std::uint64_t>(announced) < kBlockSize) {
    pending_.reserve(static_cast<std::size_t>(announced));
    return;
  }
  pending_ = digest_.TakeBlock();
}

// Renames through the open handle, so the file is not let go between digest and move. With
// `replace` false an existing target makes it fail.
bool HeldFile::MoveOver(const std::wstring& target, std::wstring& error, bool replace) {
  if (!file_ || !sha256Hex_) {
    error = L"the file was not received whole";
    return false;
  }
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  // Counted in bytes without the terminating null: 10 characters give 20.
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), target.size() * sizeof(wchar_t));
  if (::SetFileInformationByHandle(file_.Get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
    path_ = target;
    return true;
  }
  // A rename cannot cross volumes, so the content is copied there instead.
  if (::GetLastError() == ERROR_NOT_SAME_DEVICE) return CopyOver(target, error, replace);
  error = LastError(L"cannot move the staged file over " + target);
  return false;
}

bool HeldFile::IsAtItsPath() const {
  if (!file_) return false;
  const FileHandle byName(::CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION held{};
  BY_HANDLE_FILE_INFORMATION named{};
  return byName && ::GetFileInformationByHandle(file_.Get(), &held) &&
         ::GetFileInformationByHandle(byName.Get(), &named) &&
         held.dwVolumeSerialNumber == named.dwVolumeSerialNumber && held.nFileIndexHigh == named.nFileIndexHigh &&
         held.nFileIndexLow == named.nFileIndexLow;
}

bool HeldFile::ReadBack(FileReader& reader, std::wstring& error) const {
  if (!file_ || !sha256Hex_) {
    error = L"the file was not received whole";
    return false;
  }
  return reader.OpenHeld(file_.Get(), error);
}

bool HeldFile::MoveInto(const HeldFolder& folder, std::wstring_view name, std::wstring& error, bool replace,
                        bool checkLanded) {
  if (!file_ || !sha256Hex_) {
    error = L"the file was not received whole";
    return false;
  }
  const std::wstring target = folder.Path() + L"\\" + std::wstring(name);
  if (RenameInto(file_.Get(), folder, name, replace)) {
    if (!checkLanded || folder.Contains(file_.Get())) {
      path_ = target;
      return true;
    }
    // The folder's name led elsewhere: the file goes back where it was held.
    std::wstring ignored;
    MoveOver(path_, ignored, false);
    error = L"cannot move the staged file over " + target + L": the folder leads elsewhere (a junction or a link)";
    return false;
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
    std::vector<char> block(kBlockSize * 4);
    while (copied) {
      DWORD read = 0;
      if (!::ReadFile(file_.Get(), block.data(), static_cast<DWORD>(block.size()), &read, nullptr)) copied = false;
      if (!copied || read == 0) break;
      DWORD written = 0;
      const BOOL wrote = ::WriteFile(copy.Get(), block.data(), read, &written, nullptr);
      if (!wrote) NoteWriteFailure(::GetLastError());
      copied = wrote && written == read;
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

// Saves what has arrived so that a later HoldExisting and Continue can take it up. The file is
// closed even if the last write fails, and the result tells of that failure.
bool HeldFile::Keep(std::wstring& error) {
  digest_.Abandon();
  if (!file_) return true;
  const bool written = WritePending(error);
  // Swapping with an empty vector frees the memory, which clear() would not.
  std::vector<char>().swap(pending_);
  file_.Reset();
  return written;
}

void HeldFile::Discard() {
  digest_.Abandon();
  std::vector<char>().swap(pending_);
  if (!file_) return;
  // Marks the file for deletion through the handle, which needs its DELETE access; it disappears
  // once the handle is closed below.
  FILE_DISPOSITION_INFO disposition{TRUE};
  ::SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition, sizeof disposition);
  file_.Reset();
}

}  // namespace orv::win
