// Whether a user may change a file or a folder, read from its security (the
// owner, the access list and the integrity label) with that user's token, as
// Windows itself would judge an open: nothing is written to find out.
// Any thread.
#pragma once

#include <windows.h>

#include <string>

#include "win/handle.h"

namespace orv::win {

enum class WriteAccess {
  kWritable,     // the user may change it (write, delete, add files, or change its access list or owner)
  kNotWritable,  // none of that
  kMissing,      // there is no such file or folder
  kUnknown,      // its security or the token could not be read
};

// `token`: a token of the user (a process or thread token with TOKEN_QUERY
// and TOKEN_DUPLICATE). `error` (when given) gets the system's error code of
// kMissing and kUnknown.
WriteAccess WriteAccessOf(HANDLE token, const std::wstring& path, unsigned long* error = nullptr);

// The token of this process; empty when it cannot be opened.
KernelHandle OwnToken();
// The token of another process, which `process` (opened with
// PROCESS_QUERY_LIMITED_INFORMATION) names; empty when it cannot be opened.
KernelHandle TokenOfProcess(HANDLE process);

}  // namespace orv::win
