#include "win/held_folder.h"

#include <winternl.h>

#include <cstring>
#include <vector>

#include "base/path_rules.h"
#include "base/text_rules.h"
#include "win/system_error.h"

namespace orv::win {
namespace {

// What a held folder may be used for: listing, walking through and reading
// its attributes. Deleting is neither asked (another program's handle on the
// folder, a current directory say, would refuse it) nor shared.
constexpr ACCESS_MASK kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kFolderOptions = FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
                                 FILE_OPEN_FOR_BACKUP_INTENT;
constexpr ULONG kFileOptions = FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;
// Only these two of the enumeration's values are declared by the headers.
constexpr auto kRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr auto kDispositionInformation = static_cast<FILE_INFORMATION_CLASS>(13);

// The code stays the last error for the caller, whatever describing it did.
std::wstring Failed(const std::wstring& what, DWORD code) {
  std::wstring text = what + L": " + DescribeSystemError(code);
  ::SetLastError(code);
  return text;
}

// Opens `name` relative to `root` (or the full NT path `name` when `root` is
// null). The system's error code is left for GetLastError on failure.
FileHandle OpenRelative(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                        ULONG options) {
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const NTSTATUS result = ::NtCreateFile(&handle, access, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                         disposition, options, nullptr, 0);
  if (!NT_SUCCESS(result)) {
    ::SetLastError(::RtlNtStatusToDosError(result));
    return FileHandle();
  }
  return FileHandle(handle);
}

// A name that the operations may take: one part, nothing that climbs or
// names a device or a stream.
bool UsableName(std::wstring_view name, std::wstring& error) {
  if (IsPlainName(name) && name.size() * sizeof(wchar_t) < 0xFFFF) return true;
  error = L"\"" + std::wstring(name) + L"\" is not a plain name";
  return false;
}

bool SetInformation(HANDLE handle, void* information, ULONG size, FILE_INFORMATION_CLASS kind) {
  IO_STATUS_BLOCK status{};
  const NTSTATUS result = ::NtSetInformationFile(handle, &status, information, size, kind);
  if (NT_SUCCESS(result)) return true;
  ::SetLastError(::RtlNtStatusToDosError(result));
  return false;
}

// The system's own name of what `handle` has open ("\\??\\C:\\a" or
// "\\Device\\...\\a"): one question, without the drive letter's lookups that a
// final path costs. Empty when it cannot tell.
std::wstring ObjectNameOf(HANDLE handle) {
  std::vector<char> buffer(2048);
  for (int attempt = 0; attempt < 2; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS result = ::NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                                            static_cast<ULONG>(buffer.size()), &needed);
    if (NT_SUCCESS(result)) {
      const auto* name = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
      return std::wstring(name->Name.Buffer, name->Name.Length / sizeof(wchar_t));
    }
    if (needed <= buffer.size()) break;
    buffer.resize(needed);
  }
  return std::wstring();
}

// True when `entry` lies in the held folder `folder`, whose own name is
// `folderName`: by the names the system gives both, or, where it spells the
// folder otherwise (a drive letter for it), by the identity of the folder
// that the entry's name lies in.
bool IsEntryOf(HANDLE entry, HANDLE folder, const std::wstring& folderName) {
  std::wstring parent(ParentFolderOf(ObjectNameOf(entry)));
  if (parent.empty()) return false;
  if (EqualFoldingAscii(parent, folderName)) return true;
  if (parent.back() == L':') parent += L'\\';  // "\??\Y:" alone names the drive's device, not its root
  const FileHandle named = OpenRelative(nullptr, parent, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
  BY_HANDLE_FILE_INFORMATION held{};
  BY_HANDLE_FILE_INFORMATION found{};
  return named && ::GetFileInformationByHandle(folder, &held) && ::GetFileInformationByHandle(named.Get(), &found) &&
         held.dwVolumeSerialNumber == found.dwVolumeSerialNumber && held.nFileIndexHigh == found.nFileIndexHigh &&
         held.nFileIndexLow == found.nFileIndexLow;
}

bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetInformation(handle, &disposition, sizeof disposition, kDispositionInformation);
}

// True when `handle` is a folder and no reparse point, asked of the handle;
// with a parent, also that it opened inside it: where the system follows a
// link without saying so (Wine and a Unix link), the handle's own name lies
// elsewhere. `final` is the handle's own name.
bool IsPlainFolder(HANDLE handle, const std::wstring& path, HANDLE parent, const std::wstring& parentFinal,
                   bool followLinks, std::wstring& final, std::wstring& error) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    error = Failed(L"cannot look at the folder " + path, ::GetLastError());
    return false;
  }
  if (!followLinks && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = path + L" is a junction or a link";
    return false;
  }
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = path + L" is not a folder";
    return false;
  }
  final = ObjectNameOf(handle);
  if (!followLinks && parent && (final.empty() || !IsEntryOf(handle, parent, parentFinal))) {
    error = path + L" is a junction or a link: it leads outside " + std::wstring(ParentFolderOf(path));
    return false;
  }
  return true;
}

}  // namespace

bool HeldFolder::Open(const std::wstring& path, std::wstring& error, bool followLinks) {
  followLinks_ = followLinks;
  std::wstring trimmed = path;
  while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  FileHandle handle(::CreateFileW(trimmed.c_str(), kHoldAccess, kHoldSharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    error = Failed(L"cannot hold the folder " + trimmed, ::GetLastError());
    return false;
  }
  // A link as the root is also refused by its name: some file systems (Wine's
  // view of a Unix link) show it only there.
  const DWORD byName = ::GetFileAttributesW(trimmed.c_str());
  if (!followLinks && byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = trimmed + L" is a junction or a link";
    return false;
  }
  return Adopt(std::move(handle), std::move(trimmed), nullptr, error);
}

bool HeldFolder::OpenChild(std::wstring_view name, HeldFolder& child, std::wstring& error) const {
  if (!UsableName(name, error)) return false;
  FileHandle handle = OpenRelative(handle_.Get(), name, kHoldAccess, kHoldSharing, FILE_OPEN, FolderOptions());
  if (!handle) {
    const DWORD code = ::GetLastError();
    error = Failed(L"cannot hold the folder " + path_ + L"\\" + std::wstring(name), code);
    ::SetLastError(code);
    return false;
  }
  child.followLinks_ = followLinks_;
  return child.Adopt(std::move(handle), path_ + L"\\" + std::wstring(name), this, error);
}

bool HeldFolder::MakeChild(std::wstring_view name, HeldFolder& child, bool& made, std::wstring& error) const {
  made = false;
  if (!UsableName(name, error)) return false;
  // Held as it is when it is there (asking the right to delete a folder that
  // is held already would meet its own refusal to share that).
  if (OpenChild(name, child, error)) return true;
  if (const DWORD code = ::GetLastError(); code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return false;
  // A folder made here is held with the right to delete it: an install that
  // is undone takes it away again through this handle.
  FileHandle handle = OpenRelative(handle_.Get(), name, kHoldAccess | DELETE, kHoldSharing, FILE_CREATE,
                                   FolderOptions());
  if (!handle) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
      return OpenChild(name, child, error);
    }
    error = Failed(L"cannot make the folder " + path_ + L"\\" + std::wstring(name), code);
    return false;
  }
  child.followLinks_ = followLinks_;
  if (!child.Adopt(std::move(handle), path_ + L"\\" + std::wstring(name), this, error)) return false;
  child.removable_ = true;
  made = true;
  error.clear();  // the look that found it missing said why
  return true;
}

bool HeldFolder::Adopt(FileHandle handle, std::wstring path, const HeldFolder* parent, std::wstring& error) {
  std::wstring final;
  if (!IsPlainFolder(handle.Get(), path, parent ? parent->Get() : nullptr, parent ? parent->final_ : std::wstring(),
                     followLinks_, final, error)) {
    ::SetLastError(ERROR_CANT_ACCESS_FILE);  // not "missing": nothing is made in its place
    return false;
  }
  handle_ = std::move(handle);
  path_ = std::move(path);
  final_ = std::move(final);
  removable_ = false;
  return true;
}

bool HeldFolder::Rename(std::wstring_view from, const HeldFolder& destination, std::wstring_view to, bool replace,
                        std::wstring& error) const {
  if (!UsableName(from, error) || !UsableName(to, error)) return false;
  const FileHandle source = OpenRelative(handle_.Get(), from, DELETE | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                         FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT);
  if (!source) {
    error = Failed(L"cannot open " + path_ + L"\\" + std::wstring(from) + L" to rename it", ::GetLastError());
    return false;
  }
  if (!OpenedHere(source.Get(), from, error)) return false;
  if (RenameInto(source.Get(), destination, to, replace)) return true;
  error = Failed(L"cannot rename " + path_ + L"\\" + std::wstring(from) + L" to " + destination.Path() + L"\\" +
                     std::wstring(to),
                 ::GetLastError());
  return false;
}

bool RenameInto(HANDLE file, const HeldFolder& destination, std::wstring_view name, bool replace) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = destination.Get();
  rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), name.size() * sizeof(wchar_t));
  return SetInformation(file, buffer.data(), static_cast<ULONG>(buffer.size()), kRenameInformation);
}

ULONG HeldFolder::FolderOptions() const {
  return followLinks_ ? kFolderOptions & ~static_cast<ULONG>(FILE_OPEN_REPARSE_POINT) : kFolderOptions;
}

bool HeldFolder::Contains(HANDLE entry) const {
  if (followLinks_) return true;
  return IsEntryOf(entry, handle_.Get(), final_);
}

bool HeldFolder::OpenedHere(HANDLE entry, std::wstring_view name, std::wstring& error) const {
  // Windows opens a link itself here; Wine follows a Unix link to whatever
  // it names, and a rename or removal would then act there.
  if (Contains(entry)) return true;
  error = path_ + L"\\" + std::wstring(name) + L" is a junction or a link, or its folder leads elsewhere: not touched";
  ::SetLastError(ERROR_CANT_ACCESS_FILE);
  return false;
}

bool HeldFolder::RemoveFile(std::wstring_view name, std::wstring& error) const {
  if (!UsableName(name, error)) return false;
  const FileHandle file = OpenRelative(handle_.Get(), name, DELETE | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, kFileOptions);
  if (file && !OpenedHere(file.Get(), name, error)) return false;
  if (!file || !MarkForDeletion(file.Get())) {
    error = Failed(L"cannot remove " + path_ + L"\\" + std::wstring(name), ::GetLastError());
    return false;
  }
  return true;
}

bool HeldFolder::AttributesOf(std::wstring_view name, DWORD& attributes, DWORD& code) const {
  std::wstring error;
  if (!UsableName(name, error)) {
    code = ERROR_INVALID_NAME;
    return false;
  }
  const FileHandle entry = OpenRelative(handle_.Get(), name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                        FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT);
  FILE_BASIC_INFO basic{};
  if (!entry || !::GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &basic, sizeof basic)) {
    code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND) code = ERROR_FILE_NOT_FOUND;
    return false;
  }
  attributes = basic.FileAttributes;
  code = ERROR_SUCCESS;
  return true;
}

FileHandle HeldFolder::OpenFile(std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition) const {
  std::wstring error;
  if (!UsableName(name, error)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return FileHandle();
  }
  return OpenRelative(handle_.Get(), name, access | SYNCHRONIZE, share, disposition, kFileOptions);
}

bool HeldFolder::List(
    const std::function<void(std::wstring_view name, DWORD attributes, std::uint64_t bytes)>& entry) const {
  std::vector<char> buffer(64 * 1024);
  for (bool first = true;; first = false) {
    if (!::GetFileInformationByHandleEx(handle_.Get(), first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                        buffer.data(), static_cast<DWORD>(buffer.size()))) {
      return ::GetLastError() == ERROR_NO_MORE_FILES;
    }
    for (size_t at = 0;;) {
      const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        entry(name, found->FileAttributes, static_cast<std::uint64_t>(found->EndOfFile.QuadPart));
      }
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
  }
}

bool HeldFolder::RemoveIfEmpty() {
  // A folder that is not empty refuses the mark, and stays.
  const bool removed = handle_ && removable_ && MarkForDeletion(handle_.Get());
  handle_.Reset();
  return removed;
}

}  // namespace orv::win
