/*
 * Checks the decisions around running the updater with elevated rights, as tables of inputs and
 * expected answers. Folder access picks the start-up route, a command line word marks the
 * relaunched child, and the child's exit code tells the first instance what to do next. The rules
 * work on plain values, so no process is started here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/elevation_rules.h"

namespace orv::app {
namespace {

TEST(ElevationRules, OnlyARefusedFolderOfAnUnelevatedFirstInstanceElevates) {
  using A = FolderAccess;
  using R = StartUpRoute;
  struct Case {
    std::vector<FolderAccess> folders;
    bool elevated;
    bool child;
    StartUpRoute route;
  };
  // One denied folder is enough, wherever it stands in the list, but either flag alone rules a
  // relaunch out. An empty list has nothing denied and runs here.
  const Case cases[] = {
      {{A::kWritable, A::kWritable}, false, false, R::kRunHere},
      {{A::kAccessDenied, A::kWritable}, false, false, R::kRelaunchElevated},  // the client's folder
      {{A::kWritable, A::kAccessDenied}, false, false, R::kRelaunchElevated},  // the updater's own
      {{A::kAccessDenied, A::kAccessDenied}, false, false, R::kRelaunchElevated},
      // A missing folder or a read-only medium: rights would not help.
      {{A::kOtherFailure, A::kWritable}, false, false, R::kRunHere},
      {{A::kOtherFailure, A::kOtherFailure}, false, false, R::kRunHere},
      {{A::kOtherFailure, A::kAccessDenied}, false, false, R::kRelaunchElevated},
      // Already elevated, or the child itself (even one "runas" did not elevate): never again.
      {{A::kAccessDenied, A::kAccessDenied}, true, false, R::kRunHere},
      {{A::kAccessDenied, A::kAccessDenied}, false, true, R::kRunHere},
      {{A::kAccessDenied, A::kAccessDenied}, true, true, R::kRunHere},
      {{}, false, false, R::kRunHere},
  };
  for (const Case& c : cases) {
    // The message prints -1 for an empty list, since folders[0] does not exist there.
    EXPECT_EQ(ChooseStartUpRoute(c.folders, c.elevated, c.child), c.route)
        << "folders " << c.folders.size() << ", elevated " << c.elevated << ", child " << c.child
        << ", first " << (c.folders.empty() ? -1 : static_cast<int>(c.folders[0]));
  }
}

TEST(ElevationRules, ChildArgumentIsOneWholeWord) {
  struct Case {
    const wchar_t* arguments;
    bool child;
  };
  // Blanks and tabs split words, and quotes around the whole word do not matter. Inside a longer
  // quoted word, or after a quote that is never closed, the argument does not count.
  const Case cases[] = {
      {L"--elevated-child", true},      {L"  --elevated-child  ", true}, {L"\"--elevated-child\"", true},
      {L"x\t--elevated-child", true},   {L"", false},                    {L"--elevated-childish", false},
      {L"x--elevated-child", false},    {L"--elevated", false},          {L"\"--elevated-child", false},
      {L"\"a --elevated-child\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasElevatedChildArgument(c.arguments), c.child) << c.arguments;
}

TEST(ElevationRules, WhatTheFirstInstanceDoesAfterAskingForTheElevatedOne) {
  using R = RelaunchResult;
  struct Case {
    RelaunchOutcome outcome;
    bool showWindow, sayRefused, startClient;
  };
  // The client starts only when the child ended with exactly kChildExitStartClient; exit code 0 is
  // an ordinary end without a start. The window appears just where no child ran.
  const Case cases[] = {
      {{R::kEnded, kChildExitStartClient, 0}, false, false, true},
      {{R::kEnded, 0, 0}, false, false, false},
      // A crashed or killed child starts nothing, whatever it had done.
      {{R::kEnded, 0xC0000005, 0}, false, false, false},
      {{R::kEnded, 1, 0}, false, false, false},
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
  }
  // ChildExitCode is the sending side of the first two rows above, so both ends must keep the same
  // codes.
  EXPECT_EQ(ChildExitCode(true), kChildExitStartClient);
  EXPECT_EQ(ChildExitCode(false), 0u);
}

}  // namespace
}  // namespace orv::app
