#include "updater_process.h"

#include <windows.h>

#include "support/program_folder.h"

namespace orv::test {

void InstallUpdater(const InstallationTree& tree) {
  ::CopyFileW((ProgramFolder() + L"Orv_Update.exe").c_str(), (tree.AppDir() + L"Orv_Update.exe").c_str(), FALSE);
  tree.CopyShippedLanguageFile(L"chinese.ini");
  tree.CopyShippedLanguageFile(L"english.ini");
}

std::unique_ptr<ChildProcess> StartUpdater(const InstallationTree& tree) {
  return std::make_unique<ChildProcess>(tree.AppDir() + L"Orv_Update.exe");
}

}  // namespace orv::test
