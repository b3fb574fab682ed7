// A file opened for reading only, read in order (as a ByteSource) or at any
// offset. Others may keep the file open, even for writing or deleting: what
// is read is whatever it holds at the time, so callers check what they built
// from it. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_source.h"
#include "win/handle.h"

namespace orv::win {

class FileReader : public ByteSource {
 public:
  // False, with the system's reason, when the file cannot be opened.
  bool Open(const std::wstring& path, std::wstring& error);
  // Reads what `file` has open, through a duplicate of that handle: the very
  // file it holds, whatever its path names by now.
  bool OpenHeld(HANDLE file, std::wstring& error);
  // The file's size when it was opened.
  std::uint64_t Size() const { return size_; }

  // In order, from where the last Read ended (the file's start at first).
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override;
  // Exactly `size` bytes from `offset`; false when they cannot all be read.
  bool ReadAt(std::uint64_t offset, char* buffer, std::size_t size);

 private:
  FileHandle file_;
  std::uint64_t size_ = 0;
  std::uint64_t next_ = 0;  // where Read goes on
};

}  // namespace orv::win
