// A file read through a mapping of its whole content, held so that nobody may
// write it while it is mapped (others may still read it): what was hashed
// stays what is read. For a patch's reference, which the decoder needs whole
// without the process holding a copy. One owner at a time.
#pragma once

#include <string>
#include <string_view>

#include "win/handle.h"

namespace orv::win {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False, with the system's reason, when the file cannot be held or mapped
  // (an empty file cannot be mapped either).
  bool Open(const std::wstring& path, std::wstring& error);
  // The file's bytes, valid while this object lives.
  std::string_view Bytes() const { return {static_cast<const char*>(view_), size_}; }

 private:
  FileHandle file_;
  KernelHandle mapping_;
  const void* view_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orv::win
