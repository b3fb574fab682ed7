// Whether anyone but the system's administrators may change a file or a
// folder, read from its security descriptor (its owner and its access list)
// and judged by JudgeDescriptor: no token takes part, so whoever starts the
// updater cannot choose the answer. Nothing is written to find out.
// Any thread.
#pragma once

#include <string>

namespace orv::win {

enum class WriteAccess {
  kWritable,     // someone other than SYSTEM, Administrators and TrustedInstaller may change it
  kNotWritable,  // only they may
  kMissing,      // there is no such file or folder
  kUnknown,      // its security could not be read
};

struct WriteAccessFinding {
  WriteAccess access = WriteAccess::kUnknown;
  std::wstring reason;      // with kWritable and kNotWritable: who may change it and how
  unsigned long error = 0;  // with kMissing and kUnknown: the system's error code
};

WriteAccessFinding WriteAccessOf(const std::wstring& path);

// The same judgement of a security descriptor in memory (self-relative or
// absolute) with its owner and access list, of a folder or of a file; never
// kMissing.
WriteAccessFinding JudgeSecurity(const void* descriptor, bool folder);

}  // namespace orv::win
