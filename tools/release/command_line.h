// The command line of orv-release: a command, then "--name value" pairs and
// switches ("--name" alone). Each command accepts its own options; anything
// else is refused.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orv::release {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDifferences = 1;  // verify: the release does not match
inline constexpr int kExitError = 2;        // bad input or failure; no output written

struct CommandLine {
  bool help = false;  // --help anywhere: print the usage and do nothing else
  std::wstring command;
  std::map<std::wstring, std::wstring> options;  // names without "--"
  std::set<std::wstring> switches;               // names without "--"
  std::map<std::wstring, std::vector<std::wstring>> repeated;  // options that may be given more than once

  // The option's value, or nullopt when it was not given.
  std::optional<std::wstring> Option(const std::wstring& name) const;
  // True when the switch was given.
  bool Switch(const std::wstring& name) const { return switches.contains(name); }
  // The values of an option that may be repeated, in the order given.
  std::vector<std::wstring> Options(const std::wstring& name) const;
};

// `arguments` excludes the program name. nullopt and a reason in `error` for an
// unknown command or option, an option without value, an option or switch
// given twice, or a required option missing.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::wstring>& arguments, std::wstring& error);

std::wstring UsageText();

}  // namespace orv::release
