#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"
#include "updater_process.h"
#include "win/handle.h"

namespace orv::test {
namespace {

// The updater's guard, as its string table names it.
constexpr wchar_t kUpdaterMutex[] = L"Mutex_ONLY_ONE_zeLKA_Update";

std::string LogOf(const InstallationTree& tree) { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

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
  // The second start says why it ended, and whose window the work is left to.
  const std::string log = LogOf(tree);
  EXPECT_NE(log.find("[start] another updater runs (Global\\" + std::string("Mutex_ONLY_ONE_zeLKA_Update exists "
                     "already; its window belongs to process " + std::to_string(first->Id()) + "): this start ends")),
            std::string::npos)
      << log;

  // Closing the window ends the process with 0; the guard goes with it.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first->WaitForExit(20000), std::optional<DWORD>(0));
  auto third = StartUpdater(tree);
  const HWND again = WaitForTopLevelWindow(kUpdateWindowClass, third->Id(), 20000);
  EXPECT_NE(again, nullptr) << "a start after the first has closed runs normally";
  if (again != nullptr) ::PostMessageW(again, WM_CLOSE, 0, 0);
  EXPECT_EQ(third->WaitForExit(20000), std::optional<DWORD>(0));
}

// Another program holds the name, machine-wide or in this session: with no
// update window to leave the work to, the start tells the user (in the
// language file's words) and the log says so, instead of ending silently.
TEST(SingleInstance, ANameHeldByAnotherProgramIsToldToTheUserAndLogged) {
  struct Case {
    const char* what;
    std::wstring name;
    const char* held;
  };
  const Case cases[] = {
      {"the machine-wide name", std::wstring(L"Global\\") + kUpdaterMutex,
       "Global\\Mutex_ONLY_ONE_zeLKA_Update exists already"},
      {"the session's name", kUpdaterMutex, "Mutex_ONLY_ONE_zeLKA_Update exists already in this session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallationTree tree;
    InstallUpdater(tree);
    const win::KernelHandle squatter(::CreateMutexW(nullptr, FALSE, c.name.c_str()));
    ASSERT_TRUE(squatter);
    auto updater = StartUpdater(tree);
    ASSERT_TRUE(updater->Started());
    const HWND box = WaitForTopLevelWindow(L"#32770", updater->Id(), 20000);
    ASSERT_NE(box, nullptr) << "the user is told";
    EXPECT_EQ(WindowText(::GetDlgItem(box, 0xFFFF)),
              L"另一个升级程序正在运行，或其他程序占用了升级程序的名称，本次升级未启动！");
    EXPECT_EQ(WindowText(box), L"沃柯Orv升级");
    EXPECT_EQ(FindTopLevelWindows(kUpdateWindowClass, updater->Id()).size(), 0u) << "and nothing else starts";
    const std::string log = LogOf(tree);
    EXPECT_NE(log.find(std::string("[start] ") + c.held +
                       ", but no update window is there: another program may hold the name; this start tells the "
                       "user and ends"),
              std::string::npos)
        << log;
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
  }
  // In English where the client chose it.
  InstallationTree tree;
  InstallUpdater(tree);
  tree.WriteOrvIni("[language]\r\nname=english.ini\r\n");
  const win::KernelHandle squatter(::CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + kUpdaterMutex).c_str()));
  auto updater = StartUpdater(tree);
  const HWND box = WaitForTopLevelWindow(L"#32770", updater->Id(), 20000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(WindowText(::GetDlgItem(box, 0xFFFF)),
            L"Another updater is already running, or another program holds the updater's name, so this update does "
            L"not start.");
  EXPECT_EQ(WindowText(box), L"Orv Update");
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace orv::test
