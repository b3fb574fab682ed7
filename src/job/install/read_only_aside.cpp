#include "job/install/read_only_aside.h"

#include <windows.h>

#include "job/install/install_file_steps.h"

namespace orv::job {

bool RemoveKeptAside(const std::wstring& aside) {
  const DWORD attributes = ::GetFileAttributesW(aside.c_str());
  const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly && !::SetFileAttributesW(aside.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  if (RemoveFile(aside)) return true;
  const DWORD code = ::GetLastError();
  // Still there: it keeps what it had, should it be put back after all.
  if (readOnly) ::SetFileAttributesW(aside.c_str(), attributes);
  ::SetLastError(code);
  return false;
}

}  // namespace orv::job
