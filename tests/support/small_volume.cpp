#include "support/small_volume.h"

#include <windows.h>

#include "remote/child_process.h"
#include "support/python_helpers.h"
#include "win/handle.h"

namespace orv::test {

SmallVolume::SmallVolume(const std::wstring& folder, std::uint64_t bytes) {
  const std::optional<std::wstring> unix = UnixPathOf(folder);
  if (!unix) {
    error_ = L"no Unix name for " + folder;
    return;
  }
  unixFolder_ = *unix;
  mounted_ = Run(L"mount -t tmpfs -o size=" + std::to_wstring(bytes) + L" orvtest " +
                 remote::QuoteArgument(unixFolder_));
}

SmallVolume::~SmallVolume() {
  // Lazily: a handle still open in it does not keep the mount.
  if (mounted_) Run(L"umount -l " + remote::QuoteArgument(unixFolder_));
}

bool SmallVolume::Resize(std::uint64_t bytes) {
  return mounted_ &&
         Run(L"mount -o remount,size=" + std::to_wstring(bytes) + L" " + remote::QuoteArgument(unixFolder_));
}

bool SmallVolume::Run(const std::wstring& command) {
  // Wine gives no handle of a Unix process to wait on: it leaves its exit
  // code in a file.
  const std::wstring marker = work_.Path() + L"exit" + std::to_wstring(++runs_);
  const std::optional<std::wstring> unixMarker = UnixPathOf(marker);
  const std::optional<std::wstring> shell = DosPathOf("/bin/sh");
  if (!unixMarker || !shell) {
    error_ = L"cannot name /bin/sh or " + marker;
    return false;
  }
  std::wstring commandLine = remote::QuoteArgument(*shell) + L" -c " +
                             remote::QuoteArgument(command + L" >/dev/null 2>&1; echo $? >" + *unixMarker);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(shell->c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
    error_ = L"cannot start " + commandLine + L": error " + std::to_wstring(::GetLastError());
    return false;
  }
  if (info.hProcess) {
    const win::KernelHandle process(info.hProcess);
    const win::KernelHandle thread(info.hThread);
  }
  for (int waited = 0; waited < 10000; waited += 20) {
    const std::string code = ReadFileBytes(marker);
    if (!code.empty() && code.back() == '\n') {
      if (code == "0\n") return true;
      error_ = command + L" exited with " + std::wstring(code.begin(), code.end() - 1);
      return false;
    }
    ::Sleep(20);
  }
  error_ = command + L" did not end within 10 s";
  return false;
}

}  // namespace orv::test
