#include "updater_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include "support/program_folder.h"
#include "support/temp_folder.h"

namespace orv::test {

void InstallUpdater(const InstallationTree& tree) {
  ::CopyFileW((ProgramFolder() + L"Orv_Update.exe").c_str(), (tree.AppDir() + L"Orv_Update.exe").c_str(), FALSE);
  tree.CopyShippedLanguageFile(L"chinese.ini");
  tree.CopyShippedLanguageFile(L"english.ini");
}

bool PublishRelease(const std::wstring& folder, const std::vector<std::pair<std::wstring, std::string>>& files,
                    const std::wstring& mainVersion, const std::wstring& sequenceOptions, const std::wstring& manifest) {
  for (const auto& [name, content] : files) {
    if (!WriteFileBytes(folder + name, content)) return false;
  }
  using remote::QuoteArgument;
  // The version and the sequence options go in unquoted, so the latter can hold several arguments,
  // such as --sequence 5.
  ChildProcess tool(ProgramFolder() + L"orv-release.exe",
                    L"manifest --root " + QuoteArgument(folder) + L" --main-version " + mainVersion + L" " +
                        sequenceOptions + L" --key " + QuoteArgument(ProgramFolder() + L"keys\\test-release-key.private") +
                        L" --base-url-path files/ --out " + QuoteArgument(manifest));
  // An empty optional is unequal to 0, so a run without an exit code counts as failed.
  return tool.WaitForExit(60000) == std::optional<DWORD>(0);
}

bool PointClientAtServer(const InstallationTree& tree, unsigned short port) {
  return WriteFileBytes(tree.Root() + L"OrvData\\Orv.xml",
                        "<?xml version=\"1.0\"?><orv><prefs><Update_Address value=\"True\"/>"
                        "<last_Profile value=\"player@127.0.0.1\"/><updateport value=\"" +
                            std::to_string(port) + "\"/></prefs></orv>");
}

std::unique_ptr<ChildProcess> StartUpdater(const InstallationTree& tree) {
  return std::make_unique<ChildProcess>(tree.AppDir() + L"Orv_Update.exe");
}

std::vector<win::KernelHandle> RunningFinishers() {
  std::vector<win::KernelHandle> found;
  const win::FileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = snapshot && ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    const std::wstring name = entry.szExeFile;
    if (name.rfind(L"orv~", 0) != 0 || name.size() < 8 || name.substr(name.size() - 4) != L".tmp") continue;
    win::KernelHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (process) found.push_back(std::move(process));
  }
  return found;
}

bool WaitForFinishers(DWORD timeoutMs) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const std::vector<win::KernelHandle> found = RunningFinishers();
    if (found.empty()) return true;
    for (const win::KernelHandle& process : found) ::WaitForSingleObject(process.Get(), 100);
    if (::GetTickCount64() - start > timeoutMs) return false;
  }
}

}  // namespace orv::test
