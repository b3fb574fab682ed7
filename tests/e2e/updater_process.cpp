/*
 * Prepares and starts an end-to-end run: the updater is copied into an installation tree, a
 * release folder is written and its manifest made by running orv-release, and the client's
 * settings are pointed at a local port. InstallUpdater has to come before StartUpdater, which runs
 * the copy in the tree.
 */
#include "updater_process.h"

#include <windows.h>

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

}  // namespace orv::test
