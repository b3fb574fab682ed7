// Running orv-release.exe from the tests, and the test release key it signs with.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/signed_release.h"

namespace orv::test {

struct ToolRun {
  DWORD exitCode = 0xFFFFFFFF;  // stays so when the program did not start or end
  std::string out;              // standard output, UTF-8
  std::string err;              // standard error, UTF-8
};

// Runs orv-release.exe from the program folder with `arguments` (each quoted as
// the C runtime expects) and waits for it to end.
ToolRun RunReleaseTool(const std::vector<std::wstring>& arguments);

// The test key pair beside the test programs.
std::wstring TestPrivateKeyPath();
std::wstring TestPublicKeyPath();
// The test public key's base64 text (its raw bytes: TestPublicKey, signed_release.h).
std::wstring TestPublicKeyText();

// `path`'s folder entries (names only, sorted), to show that a failed command
// left nothing behind.
std::vector<std::wstring> FolderListing(const std::wstring& folder);

}  // namespace orv::test
