#include "app/elevation_handshake.h"

#include <bcrypt.h>
#include <sddl.h>
#include <tlhelp32.h>

#include "win/file_operations.h"
#include "win/system_error.h"

namespace orv::app {
namespace {

std::wstring NewToken() {
  unsigned char bytes[16] = {};
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring token;
  for (const unsigned char b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  return token;
}

// The process that created this one (for an elevated start, the one that asked
// for it); 0 when it cannot be found.
DWORD ParentProcessId() {
  const win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.Get() == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more; more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

std::wstring ImagePathOf(HANDLE process) {
  wchar_t path[32768];
  DWORD size = static_cast<DWORD>(std::size(path));
  if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return {};
  return win::FullPath(std::wstring(path, size));
}

std::wstring Folded(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

ULONGLONG CreationTimeOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return ~0ull;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// An elevated administrator may need its debug privilege to open a process of
// another user (an administrator's consent for a standard user's start).
void EnableDebugPrivilege() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
  const win::KernelHandle token(raw);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) return;
  ::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
}

}  // namespace

std::wstring ChildEventName(unsigned long parentId, std::wstring_view token) {
  return L"Local\\Orv_Update_elevated_child_" + std::to_wstring(parentId) + L"_" + std::wstring(token);
}

ChildInvitation::ChildInvitation() : token_(NewToken()) {
  if (token_.empty()) return;
  // Everyone may wait on it, so that a child that runs as another user (an
  // administrator's consent for a standard user) can open it; only its name
  // means anything, and only its creator holds it.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100000;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  event_.Reset(::CreateEventW(&attributes, TRUE, FALSE, ChildEventName(::GetCurrentProcessId(), token_).c_str()));
  // A name that existed already was not made by this instance.
  if (event_ && ::GetLastError() == ERROR_ALREADY_EXISTS) event_.Reset();
  ::LocalFree(descriptor);
}

ElevatedParent VerifyElevatedParent(std::wstring_view token) {
  ElevatedParent parent;
  const auto refuse = [&parent](std::wstring reason) {
    parent.process.Reset();
    parent.reason = std::move(reason);
    return std::move(parent);
  };
  parent.id = ParentProcessId();
  if (parent.id == 0) return refuse(L"its parent process cannot be found");
  constexpr DWORD kAccess = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
  parent.process.Reset(::OpenProcess(kAccess, FALSE, parent.id));
  if (!parent.process) {
    EnableDebugPrivilege();
    parent.process.Reset(::OpenProcess(kAccess, FALSE, parent.id));
  }
  if (!parent.process) {
    return refuse(L"its parent process " + std::to_wstring(parent.id) + L" cannot be opened: " +
                  win::DescribeSystemError(::GetLastError()));
  }
  const std::wstring own = win::ExecutablePath();
  const std::wstring theirs = ImagePathOf(parent.process.Get());
  if (own.empty() || Folded(win::FullPath(own)) != Folded(theirs)) {
    return refuse(L"its parent process " + std::to_wstring(parent.id) + L" runs " +
                  (theirs.empty() ? std::wstring(L"an unknown program") : theirs) + L", not this updater");
  }
  // A process id can be reused: the parent must be older than this process.
  if (CreationTimeOf(parent.process.Get()) > CreationTimeOf(::GetCurrentProcess())) {
    return refuse(L"its parent process " + std::to_wstring(parent.id) + L" began after it");
  }
  const win::KernelHandle event(::OpenEventW(SYNCHRONIZE, FALSE, ChildEventName(parent.id, token).c_str()));
  if (!event) return refuse(L"its parent process " + std::to_wstring(parent.id) + L" did not start it and wait for it");
  return parent;
}

}  // namespace orv::app
