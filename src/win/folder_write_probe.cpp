#include "win/folder_write_probe.h"

#include <windows.h>

#include "win/handle.h"
#include "win/temp_journal.h"

namespace orv::win {

unsigned long ProbeFolderWrite(const std::wstring& folder) {
  // A name this process has not used may still be taken by a file a killed
  // run left: a few more names before the answer is given.
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 4 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
    const std::wstring path = NewTempName(folder);
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (file) return 0;
    error = ::GetLastError();
  }
  return error;
}

}  // namespace orv::win
