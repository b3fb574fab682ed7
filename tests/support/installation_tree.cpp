/*
 * Lays out a client installation in a temporary folder and fills it with files the test supplies
 * or copies from beside the test program. The paths are joined by plain concatenation, which
 * relies on folder names ending in a backslash.
 */
#include "support/installation_tree.h"

#include <windows.h>

#include "support/program_folder.h"

namespace orv::test {

InstallationTree::InstallationTree() { CreateFolders(AppDir() + L"language"); }

void InstallationTree::WriteOrvIni(std::string_view bytes) const { WriteFileBytes(Root() + L"OrvData\\Orv.ini", bytes); }

void InstallationTree::WriteOrvXml(std::string_view bytes) const { WriteFileBytes(Root() + L"OrvData\\Orv.xml", bytes); }

void InstallationTree::WriteLanguageFile(std::wstring_view name, std::string_view bytes) const {
  WriteFileBytes(AppDir() + L"language\\" + std::wstring(name), bytes);
}

void InstallationTree::CopyShippedLanguageFile(std::wstring_view name) const {
  // CopyFileW needs a terminated string, which a view does not promise.
  const std::wstring file(name);
  ::CopyFileW((ProgramFolder() + L"language\\" + file).c_str(), (AppDir() + L"language\\" + file).c_str(), FALSE);
}

}  // namespace orv::test
