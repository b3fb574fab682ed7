#include "win/file_reader.h"

#include <algorithm>

#include "win/system_error.h"

namespace orv::win {
namespace {

// Fits a DWORD, so the cast in ReadFrom cannot cut a larger size short.
constexpr std::size_t kMaxChunk = 1 << 30;

bool ReadFrom(HANDLE file, std::uint64_t offset, char* buffer, std::size_t size, DWORD& read) {
  OVERLAPPED at{};
  // The 64-bit offset travels in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  read = 0;
  if (::ReadFile(file, buffer, static_cast<DWORD>(std::min(size, kMaxChunk)), &read, &at)) return true;
  // A read at or past the end fails with this code when an offset is given; it counts as success
  // with `read` at 0.
  return ::GetLastError() == ERROR_HANDLE_EOF;
}

}  // namespace

bool FileReader::Open(const std::wstring& path, std::wstring& error) {
  file_.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file_) {
    error = L"cannot open " + path + L": " + DescribeSystemError(::GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_.Get(), &size) || size.QuadPart < 0) {
    error = L"cannot read the size of " + path;
    file_.Reset();
    return false;
  }
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  next_ = 0;
  return true;
}

bool FileReader::OpenHeld(HANDLE file, std::wstring& error) {
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    error = L"cannot read the held file: " + DescribeSystemError(::GetLastError());
    return false;
  }
  file_.Reset(duplicate);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_.Get(), &size) || size.QuadPart < 0) {
    error = L"cannot read the size of the held file";
    file_.Reset();
    return false;
  }
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  next_ = 0;
  return true;
}

std::optional<std::size_t> FileReader::Read(char* buffer, std::size_t size) {
  DWORD read = 0;
  if (!file_ || !ReadFrom(file_.Get(), next_, buffer, size, read)) return std::nullopt;
  // May be less than `size`, and is 0 at the end of the file.
  next_ += read;
  return read;
}

bool FileReader::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  while (size > 0) {
    DWORD read = 0;
    // Zero bytes here means the file ended before the range was complete; the buffer may then be
    // partly filled.
    if (!file_ || !ReadFrom(file_.Get(), offset, buffer, size, read) || read == 0) return false;
    offset += read;
    buffer += read;
    size -= read;
  }
  return true;
}

}  // namespace orv::win
