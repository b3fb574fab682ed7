#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/elevation_rules.h"

namespace orv::app {
namespace {

TEST(ElevationRules, RightsOnlyForAnInstallationThatRefusesAndAnUpdaterTheUserCannotChange) {
  using A = FolderAccess;
  using U = UpdaterSafety;
  using R = StartUpRoute;
  struct Case {
    FolderAccess installation;
    UpdaterSafety updater;
    bool elevated;
    bool child;
    StartUpRoute route;
  };
  const Case cases[] = {
      // The installation can be written: whatever the updater's files, no rights.
      {A::kWritable, U::kNotWritableByUser, false, false, R::kRunHere},
      {A::kWritable, U::kWritableByUser, false, false, R::kRunHere},
      // A missing folder or a read-only medium: rights would not help.
      {A::kOtherFailure, U::kNotWritableByUser, false, false, R::kRunHere},
      {A::kOtherFailure, U::kWritableByUser, false, false, R::kRunHere},
      // Refused: rights only where the user cannot change what would run with them.
      {A::kAccessDenied, U::kNotWritableByUser, false, false, R::kRelaunchElevated},
      {A::kAccessDenied, U::kWritableByUser, false, false, R::kRunHereNotSafeToElevate},
      {A::kAccessDenied, U::kUnknown, false, false, R::kRunHereNotSafeToElevate},
      // Already elevated, or the child itself (even one "runas" did not elevate): never again.
      {A::kAccessDenied, U::kNotWritableByUser, true, false, R::kRunHere},
      {A::kAccessDenied, U::kNotWritableByUser, false, true, R::kRunHere},
      {A::kAccessDenied, U::kWritableByUser, true, true, R::kRunHere},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseStartUpRoute(c.installation, c.updater, c.elevated, c.child), c.route)
        << "installation " << static_cast<int>(c.installation) << ", updater " << static_cast<int>(c.updater)
        << ", elevated " << c.elevated << ", child " << c.child;
  }
}

TEST(ElevationRules, ChildArgumentIsOneWholeWordFollowedByAWellFormedToken) {
  const std::wstring token = L"0123456789abcdef0123456789abcdef";
  struct Case {
    std::wstring arguments;
    bool child;
  };
  const Case cases[] = {
      {L"--elevated-child " + token, true},
      {L"  --elevated-child   " + token + L"  ", true},
      {L"\"--elevated-child\" \"" + token + L"\"", true},
      {L"x\t--elevated-child\t" + token, true},
      {L"", false},
      // Typed by hand as it used to be: no token, no child.
      {L"--elevated-child", false},
      {L"--elevated-child ", false},
      {L"--elevated-childish " + token, false},
      {L"x--elevated-child " + token, false},
      {L"--elevated-child " + token.substr(1), false},
      {L"--elevated-child " + token + L"0", false},
      {L"--elevated-child 0123456789ABCDEF0123456789abcdef", false},
      {L"--elevated-child 0123456789abcdeg0123456789abcdef", false},
      {L"\"a --elevated-child " + token + L"\"", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::wstring> found = ElevatedChildToken(c.arguments);
    EXPECT_EQ(found.has_value(), c.child) << std::string(c.arguments.begin(), c.arguments.end());
    if (found && c.child) {
      EXPECT_EQ(*found, token);
    }
  }
  EXPECT_EQ(ElevatedChildToken(ElevatedChildArguments(token)), std::optional<std::wstring>(token));
}

TEST(ElevationRules, WhatTheFirstInstanceDoesAfterAskingForTheElevatedOne) {
  using R = RelaunchResult;
  struct Case {
    RelaunchOutcome outcome;
    bool showWindow, sayRefused, startClient;
    bool sayNotSafe = false;
  };
  const Case cases[] = {
      {{R::kEnded, kChildExitStartClient, 0}, false, false, true},
      {{R::kEnded, 0, 0}, false, false, false},
      // A crashed or killed child starts nothing, whatever it had done.
      {{R::kEnded, 0xC0000005, 0}, false, false, false},
      {{R::kEnded, 1, 0}, false, false, false},
      // The child found the updater's files open to the user and did nothing.
      {{R::kEnded, kChildExitNotSafe, 0}, true, false, false, true},
      {{R::kRefused, 0, 1223}, true, true, false},
      {{R::kNotStarted, 0, 2}, true, false, false},
      // Started but not waitable: it may be updating, so no second window.
      {{R::kNotWaited, 0, 0}, false, false, false},
  };
  for (const Case& c : cases) {
    const AfterRelaunch after = ChooseAfterRelaunch(c.outcome);
    EXPECT_EQ(after.showWindow, c.showWindow) << static_cast<int>(c.outcome.result) << " " << c.outcome.exitCode;
    EXPECT_EQ(after.sayRefused, c.sayRefused) << static_cast<int>(c.outcome.result) << " " << c.outcome.exitCode;
    EXPECT_EQ(after.startClient, c.startClient) << static_cast<int>(c.outcome.result) << " " << c.outcome.exitCode;
    EXPECT_EQ(after.sayNotSafe, c.sayNotSafe) << static_cast<int>(c.outcome.result) << " " << c.outcome.exitCode;
  }
  EXPECT_EQ(ChildExitCode(true), kChildExitStartClient);
  EXPECT_EQ(ChildExitCode(false), 0u);
}

}  // namespace
}  // namespace orv::app
