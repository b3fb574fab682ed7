/*
 * Starts the updater from one installation tree three times and checks how the runs affect one
 * another. While the first still shows its window, a second start has to exit with 0 and leave
 * that window alone. After the first is closed, a third start has to get a window again.
 */
#include <gtest/gtest.h>

#include "updater_process.h"

namespace orv::test {
namespace {

TEST(SingleInstance, SecondStartEndsAtOnceAndTheFirstGoesOn) {
  InstallationTree tree;
  InstallUpdater(tree);
  auto first = StartUpdater(tree);
  ASSERT_TRUE(first->Started());
  const HWND window = WaitForTopLevelWindow(kUpdateWindowClass, first->Id(), 20000);
  ASSERT_NE(window, nullptr);

  auto second = StartUpdater(tree);
  ASSERT_TRUE(second->Started());
  EXPECT_EQ(second->WaitForExit(20000), std::optional<DWORD>(0));
  EXPECT_EQ(FindTopLevelWindows(kUpdateWindowClass, second->Id()).size(), 0u);
  EXPECT_TRUE(first->Running());
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_EQ(FindTopLevelWindows(kUpdateWindowClass).size(), 1u);

  // Closing the window ends the process with 0; the guard goes with it.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  // The third start must wait for this exit, since a first process still closing would make it a
  // second instance.
  EXPECT_EQ(first->WaitForExit(20000), std::optional<DWORD>(0));
  auto third = StartUpdater(tree);
  const HWND again = WaitForTopLevelWindow(kUpdateWindowClass, third->Id(), 20000);
  EXPECT_NE(again, nullptr) << "a start after the first has closed runs normally";
  // Posting to a null HWND would put the message in this thread's own queue, hence the test.
  if (again != nullptr) ::PostMessageW(again, WM_CLOSE, 0, 0);
  EXPECT_EQ(third->WaitForExit(20000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace orv::test
