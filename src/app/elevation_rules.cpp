/*
 * Makes the decisions around the elevated second instance: whether to ask for one, how a child
 * recognises itself from its command line, and what the parent does with the outcome. The
 * functions keep no state and work from their arguments alone. ChildExitCode and
 * ChooseAfterRelaunch are the two ends of one exchange between processes, so both must use
 * kChildExitStartClient.
 */
#include "app/elevation_rules.h"

namespace orv::app {

StartUpRoute ChooseStartUpRoute(std::span<const FolderAccess> folders, bool runsElevated, bool elevatedChild) {
  if (runsElevated || elevatedChild) return StartUpRoute::kRunHere;
  // One refusal decides: {kWritable, kAccessDenied} relaunches, while {kOtherFailure, kWritable}
  // or an empty span runs here.
  for (const FolderAccess access : folders) {
    if (access == FolderAccess::kAccessDenied) return StartUpRoute::kRelaunchElevated;
  }
  return StartUpRoute::kRunHere;
}

bool HasElevatedChildArgument(std::wstring_view arguments) {
  constexpr std::wstring_view kBlanks = L" \t";
  size_t at = 0;
  while (at < arguments.size()) {
    at = arguments.find_first_not_of(kBlanks, at);
    if (at == std::wstring_view::npos) break;
    size_t end = arguments.find_first_of(kBlanks, at);
    if (end == std::wstring_view::npos) end = arguments.size();
    std::wstring_view word = arguments.substr(at, end - at);
    // A lone quote is both front and back, so without the size check size() - 2 would wrap around.
    if (word.size() >= 2 && word.front() == L'"' && word.back() == L'"') word = word.substr(1, word.size() - 2);
    if (word == kElevatedChildArgument) return true;
    at = end;
  }
  return false;
}

unsigned long ChildExitCode(bool startClient) { return startClient ? kChildExitStartClient : 0; }

AfterRelaunch ChooseAfterRelaunch(const RelaunchOutcome& outcome) {
  AfterRelaunch after;
  switch (outcome.result) {
    case RelaunchResult::kEnded:
      // Only the agreed value: a crash or a kill of the child starts nothing.
      after.startClient = outcome.exitCode == kChildExitStartClient;
      break;
    case RelaunchResult::kRefused:
      after.showWindow = true;
      after.sayRefused = true;
      break;
    case RelaunchResult::kNotStarted:
      after.showWindow = true;
      break;
    case RelaunchResult::kNotWaited:
      // It may be running: a second window on the same installation would race it.
      break;
  }
  return after;
}

}  // namespace orv::app
