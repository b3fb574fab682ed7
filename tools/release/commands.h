// The commands of orv-release. Each returns the exit status; none writes an
// output file unless everything before it succeeded.
#pragma once

#include <string>
#include <vector>

#include "release/command_line.h"

namespace orv::release {

int RunKeygen(const CommandLine& line);
int RunManifest(const CommandLine& line);
int RunVerify(const CommandLine& line);
int RunSign(const CommandLine& line);
int RunPublicKey(const CommandLine& line);
int RunPlan(const CommandLine& line);
int RunCheck(const CommandLine& line);
int RunLayout(const CommandLine& line);

// Runs the command named on the line.
int RunCommand(const CommandLine& line);

// Prints "orv-release: <message>" to standard error; returns kExitError.
int Fail(const std::wstring& message);
void PrintWarnings(const std::vector<std::wstring>& warnings);

}  // namespace orv::release
