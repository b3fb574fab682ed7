#include "win/mapped_file.h"

#include "win/system_error.h"

namespace orv::win {

MappedFile::~MappedFile() {
  if (view_) ::UnmapViewOfFile(view_);
}

bool MappedFile::Open(const std::wstring& path, std::wstring& error) {
  file_.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    error = DescribeSystemError(::GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_.Get(), &size)) {
    error = DescribeSystemError(::GetLastError());
    return false;
  }
  if (size.QuadPart <= 0) {
    error = L"the file is empty";
    return false;
  }
  mapping_.Reset(::CreateFileMappingW(file_.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping_) {
    error = DescribeSystemError(::GetLastError());
    return false;
  }
  view_ = ::MapViewOfFile(mapping_.Get(), FILE_MAP_READ, 0, 0, 0);
  if (!view_) {
    error = DescribeSystemError(::GetLastError());
    return false;
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  return true;
}

}  // namespace orv::win
