#include "win/http_body_sink.h"

#include <new>

#include "win/system_error.h"

namespace orv::win {
namespace {

// A larger announced length is not taken on trust for a reservation; the
// string still grows to whatever really arrives.
constexpr std::int64_t kMaxReservation = 16 * 1024 * 1024;

}  // namespace

bool StringBodySink::Open(std::int64_t announced, std::wstring& error) {
  try {
    body_.clear();
    if (announced > 0 && announced <= kMaxReservation) body_.reserve(static_cast<std::size_t>(announced));
    return true;
  } catch (const std::bad_alloc&) {
    error = L"out of memory for the body";
    return false;
  }
}

bool StringBodySink::Write(const char* data, std::size_t size, std::wstring& error) {
  try {
    body_.append(data, size);
    return true;
  } catch (const std::exception&) {
    error = L"out of memory for the body";
    return false;
  }
}

bool StringBodySink::Commit(std::wstring&) {
  target_.swap(body_);
  body_.clear();
  return true;
}

bool FileBodySink::Open(std::int64_t, std::wstring& error) {
  file_.Reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file_) return true;
  error = L"cannot create the file: " + DescribeSystemError(::GetLastError());
  return false;
}

bool FileBodySink::Write(const char* data, std::size_t size, std::wstring& error) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file_.Get(), data, chunk, &written, nullptr) || written == 0) {
      error = L"cannot write the file: " + DescribeSystemError(::GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool FileBodySink::Commit(std::wstring& error) {
  // Closing reports nothing on a local disk, but a full network share may only say so here.
  const HANDLE file = file_.Release();
  if (::CloseHandle(file)) return true;
  error = L"cannot finish the file: " + DescribeSystemError(::GetLastError());
  return false;
}

}  // namespace orv::win
