/*
 * Starts orv-release.exe as a child process with its standard output and error redirected into
 * files of a temporary folder, waits for it with a time limit, and returns the exit code with both
 * texts. Because the streams go to files and not to pipes, the child cannot block on a full pipe
 * while the parent waits. The other functions find the test key pair beside the test programs and
 * list a folder, so that a test can compare what a command left there.
 */
#include "release_tool.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text_rules.h"
#include "remote/child_process.h"
#include "manifest/manifest_signature.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "win/handle.h"

namespace orv::test {
namespace {

constexpr DWORD kRunTimeoutMs = 60000;

// The security attributes make the handle inheritable; without that the child could not use it as
// a standard stream.
win::FileHandle InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return win::FileHandle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

ToolRun RunReleaseTool(const std::vector<std::wstring>& arguments) {
  ToolRun run;
  const TempFolder capture;
  const std::wstring program = ProgramFolder() + L"orv-release.exe";
  std::wstring commandLine = remote::QuoteArgument(program);
  // The quoted program path comes first because the child takes the first word of its command line
  // as its own name.
  for (const std::wstring& argument : arguments) commandLine += L" " + remote::QuoteArgument(argument);
  {
    const win::FileHandle input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const win::FileHandle out = InheritableFile(capture / L"out", GENERIC_WRITE, CREATE_ALWAYS);
    const win::FileHandle err = InheritableFile(capture / L"err", GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = out.Get();
    startup.hStdError = err.Get();
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line buffer, hence the modifiable string. Handle
    // inheritance is switched on because the redirected streams depend on it.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start orv-release.exe, error " << ::GetLastError();
      return run;
    }
    const win::KernelHandle process(info.hProcess);
    const win::KernelHandle thread(info.hThread);
    // On a timeout the child is ended and exitCode keeps its initial value, so a test expecting 0,
    // 1 or 2 fails.
    if (::WaitForSingleObject(process.Get(), kRunTimeoutMs) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.Get(), 1);
      ADD_FAILURE() << "orv-release.exe did not end";
      return run;
    }
    ::GetExitCodeProcess(process.Get(), &run.exitCode);
  }  // the capture files are closed before they are read
  run.out = ReadFileBytes(capture / L"out");
  run.err = ReadFileBytes(capture / L"err");
  return run;
}

std::wstring TestPrivateKeyPath() { return ProgramFolder() + L"keys\\test-release-key.private"; }
std::wstring TestPublicKeyPath() { return ProgramFolder() + L"keys\\test-release-key.public"; }

std::wstring TestPublicKeyText() {
  const std::string text = Trim(ReadFileBytes(TestPublicKeyPath()));
  return std::wstring(text.begin(), text.end());
}

std::vector<std::wstring> FolderListing(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  // The pattern is appended directly, so `folder` must end in a separator.
  const win::FindHandle find(::FindFirstFileW((folder + L"*").c_str(), &data));
  if (!find) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find.Get(), &data));
  // The file system promises no order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orv::test
