/*
 * Matches the parsed command word to its handler and hands back that handler's exit status
 * unchanged, with errors and warnings sharing one program prefix.
 */
#include "release/commands.h"

#include "release/console_output.h"

namespace orv::release {

int Fail(const std::wstring& message) {
  PrintError(L"orv-release: " + message + L"\n");
  return kExitError;
}

// Leaves the exit status to the caller; an empty list prints nothing.
void PrintWarnings(const std::vector<std::wstring>& warnings) {
  for (const std::wstring& warning : warnings) PrintError(L"orv-release: warning: " + warning + L"\n");
}

int RunCommand(const CommandLine& line) {
  if (line.command == L"keygen") return RunKeygen(line);
  if (line.command == L"manifest") return RunManifest(line);
  if (line.command == L"verify") return RunVerify(line);
  if (line.command == L"sign") return RunSign(line);
  if (line.command == L"public-key") return RunPublicKey(line);
  if (line.command == L"plan") return RunPlan(line);
  if (line.command == L"check") return RunCheck(line);
  if (line.command == L"layout") return RunLayout(line);
  // Names match exactly, case included, so "Verify" or an empty command ends here with status 2.
  return Fail(L"unknown command \"" + line.command + L"\"");
}

}  // namespace orv::release
