// The update window's messages are private: another process cannot make it
// append lines or delete files, whatever parameters it sends.
#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "updater_process.h"

namespace orv::test {
namespace {

TEST(PrivateMessages, RequestsFromAnotherProcessChangeNothing) {
  InstallationTree tree;
  InstallUpdater(tree);
  auto updater = StartUpdater(tree);
  const HWND window = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
  ASSERT_NE(window, nullptr);
  const HWND log = FindChildWindow(window, L"Edit");
  ASSERT_NE(log, nullptr);
  // Give the first show its time, then lay out what a forged request might delete.
  ::Sleep(1000);
  ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"DownLoad\\a.dll", "x"));
  ASSERT_TRUE(WriteFileBytes(tree.Root() + L"Orv.exe", "client"));
  const std::wstring logBefore = WindowText(log);

  const std::wstring folder = tree.AppDir() + L"DownLoad";
  const std::wstring file = tree.Root() + L"Orv.exe";
  const UINT messages[] = {1925, 1125, WM_APP + 0x31};
  const WPARAM wParams[] = {0, 1, 2, 3, reinterpret_cast<WPARAM>(folder.c_str()), ~WPARAM{0}};
  const LPARAM lParams[] = {0, 1, 2, 3, 5, 100, -1, reinterpret_cast<LPARAM>(folder.c_str()),
                            reinterpret_cast<LPARAM>(file.c_str()), 0x7FFFFFFF};
  for (UINT message : messages) {
    for (WPARAM wParam : wParams) {
      for (LPARAM lParam : lParams) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
      }
    }
  }
  EXPECT_TRUE(updater->Running());
  EXPECT_EQ(WindowText(log), logBefore);
  EXPECT_TRUE(FileExists(tree.AppDir() + L"DownLoad\\a.dll"));
  EXPECT_TRUE(FileExists(file));
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace orv::test
