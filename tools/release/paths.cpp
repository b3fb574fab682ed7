/*
 * Turns paths into comparable form and explains in words why a folder or an output file is
 * unusable. The two WhyNot functions resolve the user's spelling through FullPath, look at
 * attributes, and hand back the first obstacle; an empty string means none was found. They put the
 * given spelling in the message.
 */
#include "release/paths.h"

#include <windows.h>

#include "win/folder_write_probe.h"
#include "win/system_error.h"

namespace orv::release {

// Compares text only, so both sides need the same form first: RunPlan passes FullPath results with
// one trailing backslash.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool IsExistingFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory test alone would take a missing
  // path for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WhyNotAFolder(const std::wstring& given, const std::wstring& what) {
  const DWORD attributes = ::GetFileAttributesW(FullPath(given).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return what + L" " + given + L" does not exist";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return what + L" " + given + L" is a file, not a folder";
  return L"";
}

std::wstring WhyNotWritable(const std::wstring& out) {
  const std::wstring full = FullPath(out);
  if (IsExistingFolder(full)) return out + L" is a folder; give the file to write";
  const std::size_t slash = full.find_last_of(L"\\/");
  // Keeps the separator: C:\m.xml gives C:\, whereas C: alone would mean the drive's current
  // folder.
  const std::wstring folder = slash == std::wstring::npos ? L".\\" : full.substr(0, slash + 1);
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return L"cannot write " + out + L": the folder " + folder + L" does not exist";
  }
  if (const unsigned long code = win::ProbeFolderWrite(folder); code != 0) {
    return L"cannot write " + out + L": " + win::DescribeSystemError(code);
  }
  return L"";
}

std::wstring WithTrailingBackslash(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path + L"\\";
}

}  // namespace orv::release
