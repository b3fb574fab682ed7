#include "app/elevation_rules.h"

namespace orv::app {

StartUpRoute ChooseStartUpRoute(FolderAccess installation, UpdaterSafety updater, bool runsElevated,
                                bool elevatedChild) {
  if (runsElevated || elevatedChild || installation != FolderAccess::kAccessDenied) return StartUpRoute::kRunHere;
  // An elevated instance runs this folder's executable and reads its journal:
  // what the user can change there, the user could run with those rights.
  return updater == UpdaterSafety::kNotWritableByUser ? StartUpRoute::kRelaunchElevated
                                                       : StartUpRoute::kRunHereNotSafeToElevate;
}

namespace {

// The next whole word from `at`, its quotes taken off; empty at the end.
std::wstring_view NextWord(std::wstring_view arguments, size_t& at) {
  constexpr std::wstring_view kBlanks = L" \t";
  at = arguments.find_first_not_of(kBlanks, at);
  if (at == std::wstring_view::npos) {
    at = arguments.size();
    return {};
  }
  size_t end = arguments.find_first_of(kBlanks, at);
  if (end == std::wstring_view::npos) end = arguments.size();
  std::wstring_view word = arguments.substr(at, end - at);
  if (word.size() >= 2 && word.front() == L'"' && word.back() == L'"') word = word.substr(1, word.size() - 2);
  at = end;
  return word;
}

}  // namespace

bool IsWellFormedChildToken(std::wstring_view token) {
  if (token.size() != 32) return false;
  for (const wchar_t c : token) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

std::optional<std::wstring> ElevatedChildToken(std::wstring_view arguments) {
  size_t at = 0;
  while (at < arguments.size()) {
    const std::wstring_view word = NextWord(arguments, at);
    if (word != kElevatedChildArgument) continue;
    const std::wstring_view token = NextWord(arguments, at);
    if (!IsWellFormedChildToken(token)) return std::nullopt;
    return std::wstring(token);
  }
  return std::nullopt;
}

std::wstring ElevatedChildArguments(std::wstring_view token) {
  return std::wstring(kElevatedChildArgument) + L" " + std::wstring(token);
}

unsigned long ChildExitCode(bool startClient) { return startClient ? kChildExitStartClient : 0; }

AfterRelaunch ChooseAfterRelaunch(const RelaunchOutcome& outcome) {
  AfterRelaunch after;
  switch (outcome.result) {
    case RelaunchResult::kEnded:
      // Only the agreed values: a crash or a kill of the child starts nothing.
      after.startClient = outcome.exitCode == kChildExitStartClient;
      if (outcome.exitCode == kChildExitNotSafe) {
        // It did nothing: this instance runs as it would have without asking.
        after.showWindow = true;
        after.sayNotSafe = true;
      }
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
