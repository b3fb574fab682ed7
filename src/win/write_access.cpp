#include "win/write_access.h"

#include <vector>

namespace orv::win {
namespace {

// What lets a user put other bytes where the updater would run or read them.
constexpr DWORD kChangeFolder =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD kChangeFile = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;

}  // namespace

WriteAccess WriteAccessOf(HANDLE token, const std::wstring& path, unsigned long* error) {
  const auto fail = [error](WriteAccess access) {
    if (error != nullptr) *error = ::GetLastError();
    return access;
  };
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return fail(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? WriteAccess::kMissing
                                                                              : WriteAccess::kUnknown);
  }
  constexpr SECURITY_INFORMATION kWhat =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
  DWORD needed = 0;
  std::vector<BYTE> descriptor(1024);
  while (!::GetFileSecurityW(path.c_str(), kWhat, descriptor.data(), static_cast<DWORD>(descriptor.size()), &needed)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) return fail(WriteAccess::kUnknown);
    descriptor.resize(needed);
  }
  // AccessCheck wants an impersonation token.
  HANDLE raw = nullptr;
  if (!::DuplicateToken(token, SecurityIdentification, &raw)) return fail(WriteAccess::kUnknown);
  const KernelHandle impersonation(raw);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof(privileges);
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!::AccessCheck(descriptor.data(), impersonation.Get(), MAXIMUM_ALLOWED, &mapping, &privileges, &privilegesSize,
                     &granted, &status)) {
    return fail(WriteAccess::kUnknown);
  }
  if (!status) return WriteAccess::kNotWritable;
  const DWORD change = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kChangeFolder : kChangeFile;
  return (granted & change) != 0 ? WriteAccess::kWritable : WriteAccess::kNotWritable;
}

KernelHandle OwnToken() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) return {};
  return KernelHandle(raw);
}

KernelHandle TokenOfProcess(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) return {};
  return KernelHandle(raw);
}

}  // namespace orv::win
