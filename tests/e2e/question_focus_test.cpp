// The real updater's questions answered with the keyboard: afterwards the
// update window has the keyboard again, as seen from outside.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "support/program_folder.h"
#include "support/keyboard_input.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"
#include "win/handle.h"

namespace orv::test {
namespace {

// Keys typed on the keyboard: they go to the foreground window.
void Type(std::initializer_list<WORD> keys) {
  for (const WORD key : keys) {
    PressKey(key);
    ::Sleep(50);
  }
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (!done()) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
  return true;
}

// Waits for the updater's question box to be the foreground window, answers it
// with `keys` and returns its text (empty when none came). `below`, when
// given, is shown right below the box first.
std::wstring AnswerWithKeys(DWORD processId, std::initializer_list<WORD> keys, HWND below = nullptr) {
  const HWND box = WaitForTopLevelWindow(L"#32770", processId, 30000);
  if (box == nullptr || !WaitFor([box] { return ::GetForegroundWindow() == box; }, 5000)) return L"";
  const std::wstring text = WindowText(::GetDlgItem(box, 0xFFFF));
  if (below != nullptr) {
    ::SetWindowPos(below, box, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  Type(keys);
  if (!WaitFor([box] { return !::IsWindow(box); }, 5000)) return L"(still open) " + text;
  return text;
}

// The window with the keyboard focus in the thread of `window`, as other processes see it.
HWND FocusOfThread(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

TEST(QuestionFocusTest, AfterBothQuestionsAreAnsweredWithTheKeyboardTheFocusIsOnUpdate) {
  InstallationTree tree;
  TempFolder serverRoot;
  InstallUpdater(tree);
  ASSERT_TRUE(WriteFileBytes(tree.Root() + L"a.dll", "old a"));
  ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (tree.Root() + L"Orv.exe").c_str(), FALSE);
  ASSERT_TRUE(PublishRelease(serverRoot / L"OrvFGUpdate\\files\\", {{L"a.dll", "new a"}}, L"2.0", L"--first",
                             serverRoot / L"OrvFGUpdate\\Version.xml"));
  UpdateServerProcess server{serverRoot.Path()};
  ASSERT_TRUE(server.Running());
  ASSERT_TRUE(PointClientAtServer(tree, server.Port()));
  ChildProcess client(tree.Root() + L"Orv.exe");
  ASSERT_NE(WaitForTopLevelWindow(L"Tfrmzelkamain", client.Id(), 20000), nullptr);

  auto updater = StartUpdater(tree);
  const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
  ASSERT_NE(handle, nullptr);
  const UpdaterWindow window(handle, updater->Id());
  ASSERT_TRUE(window.WaitForLine(L"最新版本为：2.0！", 20000));
  const HWND start = FindChildWindow(handle, L"Button", L"更新", true);
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(WaitFor([&] { return FocusOfThread(handle) == start; }, 5000)) << "the window opens with the focus on 更新";

  // Enter on 更新 starts the job; Enter answers Yes to closing the client,
  // Tab and Enter answer No to starting it again. Meanwhile another
  // program's window has come up right below the last question, which the
  // box, closing, would leave the keyboard to.
  Type({VK_RETURN});
  EXPECT_EQ(AnswerWithKeys(updater->Id(), {VK_RETURN}), L"是否关闭沃柯Orv，以进行升级？");
  const win::WindowHandle other(
      ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(AnswerWithKeys(updater->Id(), {VK_TAB, VK_RETURN}, other.Get()), L"升级完毕，是否启动沃柯Orv？");
  ASSERT_TRUE(window.WaitForLine(L"升级成功，请重新运行程序！", 20000));
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "new a");

  EXPECT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == handle; }, 5000)) << "the window is in front again";
  EXPECT_TRUE(WaitFor([&] { return FocusOfThread(handle) == start; }, 5000)) << "the focus is on 更新";
  // And the keyboard works there: Escape closes the idle window.
  Type({VK_ESCAPE});
  EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace orv::test
