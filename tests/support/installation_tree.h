// A temporary client installation: the client's folder with the updater in the
// sub-folder "Updater\", its "language\" folder and the client's "OrvData\".
#pragma once

#include <string>
#include <string_view>

#include "support/temp_folder.h"

namespace orv::test {

class InstallationTree {
 public:
  InstallationTree();
  // The client's installation folder, with a trailing backslash.
  const std::wstring& Root() const { return folder_.Path(); }
  // The updater's folder (AppDir), with a trailing backslash.
  std::wstring AppDir() const { return Root() + L"Updater\\"; }

  void WriteOrvIni(std::string_view bytes) const;
  void WriteOrvXml(std::string_view bytes) const;
  void WriteLanguageFile(std::wstring_view name, std::string_view bytes) const;
  // Copies a shipped language file (language\ beside the test program).
  void CopyShippedLanguageFile(std::wstring_view name) const;

 private:
  TempFolder folder_;
};

}  // namespace orv::test
