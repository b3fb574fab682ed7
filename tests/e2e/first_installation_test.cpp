// A first installation laid out by the publisher's tool is one the real
// updater takes as installed: it updates only what the next release changed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"

namespace orv::test {
namespace {

bool RunTool(const std::wstring& arguments) {
  ChildProcess tool(ProgramFolder() + L"orv-release.exe", arguments);
  // A tool that gives no exit code within the minute compares unequal to 0 and so counts as
  // failed, like one that exits with an error.
  return tool.WaitForExit(60000) == std::optional<DWORD>(0);
}

TEST(FirstInstallation, ALaidOutInstallationIsUpdatedByTheRealUpdater) {
  using remote::QuoteArgument;
  const TempFolder work;
  const TempFolder serverRoot;
  const UpdateServerProcess server(serverRoot.Path());
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::wstring key = QuoteArgument(ProgramFolder() + L"keys\\test-release-key.private");

  // Release 1.0, laid out as the first installation.
  const std::wstring r1 = work / L"release-1.0\\";
  ASSERT_TRUE(WriteFileBytes(r1 + L"a.dll", "a1") && WriteFileBytes(r1 + L"sub\\b.txt", "b1"));
  const std::wstring v1 = work / L"Version-1.0.xml";
  ASSERT_TRUE(RunTool(L"manifest --root " + QuoteArgument(r1) + L" --main-version 1.0 --first --key " + key +
                      L" --base-url-path files/ --out " + QuoteArgument(v1)));
  const std::wstring install = work / L"Orv\\";
  ASSERT_TRUE(RunTool(L"layout --root " + QuoteArgument(r1) + L" --manifest " + QuoteArgument(v1) + L" --updater " +
                      QuoteArgument(ProgramFolder() + L"Orv_Update.exe") + L" --out " + QuoteArgument(install)));
  // The layout must carry the manifest over byte for byte, as this copy is the record the updater
  // compares the next release with.
  ASSERT_EQ(ReadFileBytes(install + L"Version.xml"), ReadFileBytes(v1));
  // The updater takes its server from the client's profile: the host after the @ in last_Profile
  // and the port in updateport. The port is known only once the server runs.
  ASSERT_TRUE(WriteFileBytes(install + L"OrvData\\Orv.xml",
                             "<?xml version=\"1.0\"?><orv><prefs><Update_Address value=\"True\"/>"
                             "<last_Profile value=\"player@127.0.0.1\"/><updateport value=\"" +
                                 std::to_string(server.Port()) + "\"/></prefs></orv>"));

  // Release 2.0 changes a.dll only.
  const std::wstring files = serverRoot / L"OrvFGUpdate\\files\\";
  ASSERT_TRUE(WriteFileBytes(files + L"a.dll", "a2") && WriteFileBytes(files + L"sub\\b.txt", "b1"));
  const std::wstring served = serverRoot / L"OrvFGUpdate\\Version.xml";
  ASSERT_TRUE(RunTool(L"manifest --root " + QuoteArgument(files) + L" --main-version 2.0 --previous " +
                      QuoteArgument(v1) + L" --key " + key + L" --base-url-path files/ --out " + QuoteArgument(served)));

  // This is the copy the layout put under Updater\, not the one in the program folder, so the
  // folder arrangement is tested too.
  ChildProcess updater(install + L"Updater\\Orv_Update.exe");
  const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater.Id(), 20000);
  ASSERT_NE(handle, nullptr);
  const UpdaterWindow window(handle, updater.Id());
  ASSERT_TRUE(window.WaitForLine(L"正在连接升级服务器，下载升级文件信息！", 20000));
  ::Sleep(500);  // the start-up check
  ASSERT_TRUE(window.Click(L"更新"));
  // Passing false answers no, declining the offer to start the client; the text compared is the
  // question's own.
  EXPECT_EQ(window.AnswerQuestion(false, 60000), L"升级完毕，是否启动沃柯Orv？");
  EXPECT_TRUE(window.WaitForLine(L"升级成功，请重新运行程序！", 60000));
  // The lines are read before WM_CLOSE, since they come from the window and are gone with it.
  const std::vector<std::wstring> lines = window.LogLines();
  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_EQ(updater.WaitForExit(20000), std::optional<DWORD>(0));

  EXPECT_EQ(ReadFileBytes(install + L"a.dll"), "a2");
  // These bytes are the same in both releases, so they cannot show whether b.txt was fetched; the
  // log lines below do.
  EXPECT_EQ(ReadFileBytes(install + L"sub\\b.txt"), "b1");
  EXPECT_EQ(ReadFileBytes(install + L"Version.xml"), ReadFileBytes(served));
  // The laid-out record is the installed release: the unchanged file is not fetched.
  const auto downloading = [&](const std::wstring& name) {
    // Only a match at position 0 counts: a line must begin with 正在下载 and the name, so a name
    // further along in some other line is ignored.
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.find(L"正在下载" + name) == 0; });
  };
  EXPECT_TRUE(downloading(L"a.dll"));
  EXPECT_FALSE(downloading(L"b.txt"));
}

}  // namespace
}  // namespace orv::test
