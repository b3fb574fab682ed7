// The updater killed at a spread of moments of its install stage and of the
// writing of its record, over and over: after the next start the installation
// is exactly the old release or exactly the new one, the record agrees with
// it, nothing of the updater's is left beside the client's files, and a second
// run completes the update. Release 2.0 no longer holds one file of 1.0: it is
// there exactly when the old release is.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"

namespace orv::test {
namespace {

using Files = std::vector<std::pair<std::wstring, std::string>>;

std::string Filled(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 131 + i / 977) % 61);
  return bytes;
}

// Every file named orv~*.tmp under `folder`, the updater's temporary names.
void FindTemporaries(const std::wstring& folder, std::vector<std::wstring>& found) {
  WIN32_FIND_DATAW entry{};
  win::FindHandle search(::FindFirstFileW((folder + L"*").c_str(), &entry));
  if (!search) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FindTemporaries(folder + name + L"\\", found);
    } else if (name.rfind(L"orv~", 0) == 0 || name.find(L".tmp") != std::wstring::npos) {
      if (folder.find(L"\\DownLoad\\") == std::wstring::npos) found.push_back(folder + name);
    }
  } while (::FindNextFileW(search.Get(), &entry));
}

class KillSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpdater(tree);
    ASSERT_TRUE(PublishRelease(releases / L"1.0\\", oldFiles, L"1.0", L"--sequence 1", releases / L"1.0.xml"));
    oldRecord = ReadFileBytes(releases / L"1.0.xml");
    ASSERT_TRUE(PublishRelease(serverRoot / L"OrvFGUpdate\\files\\", newFiles, L"2.0",
                               L"--previous " + remote::QuoteArgument(releases / L"1.0.xml"),
                               serverRoot / L"OrvFGUpdate\\Version.xml"));
    newRecord = ReadFileBytes(serverRoot / L"OrvFGUpdate\\Version.xml");
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(PointClientAtServer(tree, server.Port()));
  }

  // The installation as release 1.0 left it.
  void InstallOldRelease() {
    for (const auto& [name, content] : newFiles) ::DeleteFileW((tree.Root() + name).c_str());
    ::RemoveDirectoryW((tree.Root() + L"new").c_str());
    ::RemoveDirectoryW((tree.Root() + L"retired").c_str());
    for (const auto& [name, content] : oldFiles) ASSERT_TRUE(WriteFileBytes(tree.Root() + name, content));
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"Version.xml", oldRecord));
  }

  // How many client files are new; fails the test for a file that is neither.
  int NewFileCount() {
    std::map<std::wstring, std::string> old(oldFiles.begin(), oldFiles.end());
    int fresh = 0;
    for (const auto& [name, content] : newFiles) {
      const std::string now = ReadFileBytes(tree.Root() + name);
      const bool isOld = old.count(name) ? now == old[name] : !FileExists(tree.Root() + name);
      EXPECT_TRUE(now == content || isOld) << "a file that is neither old nor new: "
                                           << std::string(name.begin(), name.end()) << " (" << now.size() << " bytes)";
      if (now == content) ++fresh;
    }
    // The retired file goes with the old release and comes back with it.
    const std::wstring retired = tree.Root() + L"retired\\r.dll";
    if (fresh == static_cast<int>(newFiles.size())) {
      EXPECT_FALSE(FileExists(retired)) << "a retired file left by the new release";
      EXPECT_FALSE(FolderExists(tree.Root() + L"retired")) << "the folder the retired file left empty";
    } else {
      EXPECT_EQ(ReadFileBytes(retired), "retired in 2.0") << "the old release without its retired file";
    }
    return fresh;
  }

  std::unique_ptr<ChildProcess> StartAndWaitForTheCheck(std::unique_ptr<UpdaterWindow>& window) {
    auto updater = StartUpdater(tree);
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    EXPECT_NE(handle, nullptr);
    if (!handle) return updater;
    window = std::make_unique<UpdaterWindow>(handle, updater->Id());
    EXPECT_TRUE(window->WaitForLine(L"最新版本为：2.0！", 20000));
    return updater;
  }

  InstallationTree tree;
  TempFolder releases;
  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
  const Files oldFiles = {{L"big.bin", Filled(4 << 20, 'a')}, {L"a.dll", "old a"},
                          {L"sub\\c.dll", Filled(300000, 'c')}, {L"sub\\deep\\d.dat", "old d"},
                          {L"插件\\e.dll", Filled(70000, 'e')}, {L"data\\f.dat", Filled(1 << 20, 'f')},
                          {L"retired\\r.dll", "retired in 2.0"}};
  const Files newFiles = {{L"big.bin", Filled((4 << 20) + 12345, 'A')}, {L"a.dll", "new a, longer"},
                          {L"sub\\c.dll", Filled(250000, 'C')}, {L"sub\\deep\\d.dat", "new d"},
                          {L"插件\\e.dll", Filled(90000, 'E')}, {L"data\\f.dat", Filled((1 << 20) - 7, 'F')},
                          {L"new\\g.txt", "a file release 1.0 did not have"}};
  std::string oldRecord;
  std::string newRecord;
};

TEST_F(KillSafetyTest, KilledDuringTheInstallLeavesOneReleaseOrTheOther) {
  const ULONGLONG start = ::GetTickCount64();
  // By the moment of the kill: how often the next start found each release.
  std::map<int, std::pair<int, int>> outcomes;
  int trials = 0;
  int temporariesLeftByKills = 0;
  for (; trials < 16 && ::GetTickCount64() - start < 180000; ++trials) {
    SCOPED_TRACE("trial " + std::to_string(trials));
    InstallOldRelease();
    std::unique_ptr<UpdaterWindow> window;
    auto updater = StartAndWaitForTheCheck(window);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Click(L"全部更新"));
    // Waits for the install stage closely, then kills at a spread of moments into it.
    const ULONGLONG waitStart = ::GetTickCount64();
    bool installing = false;
    while (!installing && ::GetTickCount64() - waitStart < 30000) {
      for (const std::wstring& line : window->LogLines()) installing = installing || line == L"正在更新文件！";
      if (!installing) ::Sleep(1);
    }
    ASSERT_TRUE(installing);
    // Installing is two renames a file and then the record: the moments that
    // matter are the first few tens of milliseconds.
    const int delayMs = (trials * 5) % 40;
    ::Sleep(static_cast<DWORD>(delayMs));
    updater.reset();  // TerminateProcess, and waits for it
    std::vector<std::wstring> temporaries;
    FindTemporaries(tree.Root(), temporaries);
    temporariesLeftByKills += static_cast<int>(temporaries.size());

    // The next start finishes or undoes what the killed run left.
    updater = StartAndWaitForTheCheck(window);
    ASSERT_TRUE(window);
    temporaries.clear();
    FindTemporaries(tree.Root(), temporaries);
    EXPECT_TRUE(temporaries.empty()) << std::string(temporaries.front().begin(), temporaries.front().end());
    EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal"));
    const int fresh = NewFileCount();
    const std::string record = ReadFileBytes(tree.Root() + L"Version.xml");
    if (fresh == 0) {
      EXPECT_EQ(record, oldRecord) << "the old release, and the record says so";
      EXPECT_FALSE(FolderExists(tree.Root() + L"new")) << "a folder the undone install made";
      outcomes[delayMs].first++;
    } else {
      EXPECT_EQ(fresh, static_cast<int>(newFiles.size())) << "a mix of releases";
      EXPECT_EQ(record, newRecord) << "the new release, and the record says so";
      outcomes[delayMs].second++;
    }
    if (record != newRecord) {
      ASSERT_TRUE(window->Click(L"更新"));
      EXPECT_EQ(window->AnswerQuestion(false, 30000), L"升级完毕，是否启动沃柯Orv？");
      EXPECT_TRUE(window->WaitForLine(L"升级成功，请重新运行程序！", 5000));
    }
    EXPECT_EQ(NewFileCount(), static_cast<int>(newFiles.size()));
    EXPECT_EQ(ReadFileBytes(tree.Root() + L"Version.xml"), newRecord);
    ::PostMessageW(window->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
  }
  std::printf("kill safety: %d trials in %.1f s; temporaries left by the kills: %d (all gone after the next start)\n",
              trials, (::GetTickCount64() - start) / 1000.0, temporariesLeftByKills);
  std::printf("  killed after   next start found: old release   new release\n");
  for (const auto& [delay, found] : outcomes) {
    std::printf("  %5d ms       %17d   %11d\n", delay, found.first, found.second);
  }
  EXPECT_GE(trials, 5);
}

}  // namespace
}  // namespace orv::test
