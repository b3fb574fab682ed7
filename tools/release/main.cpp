// orv-release: the publisher's tool. Creates the signing key, writes and signs
// release manifests, and checks a release folder against its manifest.
#include <windows.h>

#include <string>
#include <vector>

#include "release/command_line.h"
#include "release/commands.h"
#include "release/console_output.h"

int wmain(int argc, wchar_t** argv) {
  using namespace orv::release;
  try {
    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    std::wstring error;
    const std::optional<CommandLine> line = ParseCommandLine(arguments, error);
    if (!line) {
      return Fail(error + L"\nRun \"orv-release --help\" for the usage.");
    }
    if (line->help) {
      PrintOut(UsageText());
      return kExitOk;
    }
    return RunCommand(*line);
  } catch (...) {
    // Nothing has been written: outputs go to disk only as the last step.
    return Fail(L"out of memory or an internal error");
  }
}
