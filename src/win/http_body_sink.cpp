/*
 * Takes in a transfer's body piece by piece, in memory or on disk. Open sets up the state that
 * Write relies on, Write may then run many times, and Commit moves out whatever is still held
 * back. Each step reports failure by returning false with `error` filled in. Bytes keep their
 * order of arrival throughout, including where they wait in blocks or in the write buffer.
 */
#include "win/http_body_sink.h"

#include <algorithm>
#include <new>

#include "win/disk_space.h"
#include "win/system_error.h"

namespace orv::win {
namespace {

// A larger announced length is not taken on trust for a reservation; the
// string still grows to whatever really arrives.
constexpr std::int64_t kMaxReservation = 16 * 1024 * 1024;
constexpr std::size_t kWriteBufferSize = 1024 * 1024;
// Large enough for the heap to give each block back to the system once joined.
constexpr std::size_t kBodyBlockSize = 1024 * 1024;

}  // namespace

bool StringBodySink::Open(std::int64_t announced, std::wstring& error) {
  try {
    body_.clear();
    blocks_.clear();
    // Zero counts as a known length; -1 or more than 16 MB does not. Write and Commit both branch
    // on this flag, so it must not change between them.
    lengthKnown_ = announced >= 0 && announced <= kMaxReservation;
    if (lengthKnown_) body_.reserve(static_cast<std::size_t>(announced));
    return true;
  } catch (const std::bad_alloc&) {
    error = L"out of memory for the body";
    return false;
  }
}

bool StringBodySink::Write(const char* data, std::size_t size, std::wstring& error) {
  try {
    if (lengthKnown_) {
      body_.append(data, size);
      return true;
    }
    while (size > 0) {
      // No block grows past its reserved megabyte: 1.5 MB arriving at once fills one block and
      // leaves 0.5 MB in a second.
      if (blocks_.empty() || blocks_.back().size() == kBodyBlockSize) blocks_.emplace_back().reserve(kBodyBlockSize);
      std::string& block = blocks_.back();
      const std::size_t taken = std::min(size, kBodyBlockSize - block.size());
      block.append(data, taken);
      data += taken;
      size -= taken;
    }
    return true;
  } catch (const std::exception&) {
    error = L"out of memory for the body";
    return false;
  }
}

bool StringBodySink::Commit(std::wstring& error) {
  try {
    if (!lengthKnown_) {
      std::size_t total = 0;
      for (const std::string& block : blocks_) total += block.size();
      body_.reserve(total);
      for (std::string& block : blocks_) {
        body_ += block;
        // Swapping with a temporary frees the block's memory right away; clear() could keep its
        // capacity until the join ends.
        std::string().swap(block);
      }
      blocks_.clear();
    }
  } catch (const std::exception&) {
    error = L"out of memory for the body";
    return false;
  }
  // Everything that can throw is done by now, so the target changes completely or not at all.
  target_.swap(body_);
  body_.clear();
  return true;
}

bool FileBodySink::Open(std::int64_t announced, std::wstring& error) {
  file_.Reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    error = L"cannot create the file: " + DescribeSystemError(::GetLastError());
    return false;
  }
  try {
    // Small files are the common case; a megabyte for each would cost more than its transfer.
    const std::int64_t expected = announced > 0 ? announced : 64 * 1024;
    // An announced 300 bytes reserves 300, 5 MB reserves 1 MB, and 0 or -1 reserves 64 KB.
    pending_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(expected, kWriteBufferSize)));
    return true;
  } catch (const std::bad_alloc&) {
    error = L"out of memory for the write buffer";
    return false;
  }
}

bool FileBodySink::Write(const char* data, std::size_t size, std::wstring& error) {
  // Flushing first keeps the order. It also guarantees an empty buffer before the direct write
  // below, since any pending byte plus a full megabyte exceeds the limit.
  if (pending_.size() + size > kWriteBufferSize && !Flush(error)) return false;
  if (size >= kWriteBufferSize) return WriteAll(data, size, error);
  pending_.insert(pending_.end(), data, data + size);
  return true;
}

bool FileBodySink::Flush(std::wstring& error) {
  if (!WriteAll(pending_.data(), pending_.size(), error)) return false;
  pending_.clear();
  return true;
}

bool FileBodySink::WriteAll(const char* data, std::size_t size, std::wstring& error) {
  // WriteFile may take fewer bytes than offered, so each pass resumes after those written; a size
  // of zero writes nothing and succeeds.
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min(size, kWriteBufferSize));
    DWORD written = 0;
    if (!::WriteFile(file_.Get(), data, chunk, &written, nullptr) || written == 0) {
      NoteWriteFailure(::GetLastError());
      error = L"cannot write the file: " + DescribeSystemError(::GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool FileBodySink::Commit(std::wstring& error) {
  if (!Flush(error)) return false;
  // A full disk or network share may only say so when the file is closed.
  if (::CloseHandle(file_.Release())) return true;
  error = L"cannot finish the file: " + DescribeSystemError(::GetLastError());
  return false;
}

}  // namespace orv::win
