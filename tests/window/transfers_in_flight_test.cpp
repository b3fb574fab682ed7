// The download stage with several transfers in flight: what the window shows
// follows the list, whichever file arrives first; a stop ends every transfer
// and stages nothing fetched ahead.
#include <gtest/gtest.h>

#include <algorithm>

#include "job_fixture.h"
#include "support/signed_release.h"
#include "win/handle.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;

// Every file under `folder`, at any depth, by its path below it.
std::vector<std::wstring> ListFilesUnder(const std::wstring& folder, const std::wstring& below = L"") {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found{};
  const win::FindHandle search(::FindFirstFileW((folder + L"\\" + below + L"*").c_str(), &found));
  if (!search) return files;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      for (std::wstring& inner : ListFilesUnder(folder, below + name + L"\\")) files.push_back(std::move(inner));
    } else {
      files.push_back(below + name);
    }
  } while (::FindNextFileW(search.Get(), &found));
  return files;
}

// A large first file that the server sends slowly, then small ones.
const std::string kSlow(200000, 's');
const std::vector<ReleaseFile> kFiles = {{"slow.dat", "", "2", "files/slow.dat", kSlow},
                                         {"b.dat", "", "2", "files/b.dat", "bb"},
                                         {"c.dat", "sub\\", "2", "files/c.dat", "ccc"},
                                         {"d.dat", "", "2", "files/d.dat", "dddd"}};

class TransfersInFlightTest : public JobTest {
 protected:
  void PublishRelease() {
    PublishManifest(SignedManifest("2.0", 1, kFiles));
    for (const ReleaseFile& file : kFiles) {
      Publish(L"files\\" + std::wstring(file.fileName.begin(), file.fileName.end()), file.content);
    }
  }
  void SetTransfers(const char* value) {
    tree.WriteOrvXml(std::string("<orv><prefs><updatetransfers value=\"") + value + "\"/></prefs></orv>");
  }
  // The file names of the server's answers, in the order they ended.
  std::vector<std::wstring> AnswerOrder() {
    std::vector<std::wstring> names;
    for (const ServerLogEntry& entry : server.WaitForLog(kFiles.size() + 1)) {
      if (entry.path.rfind(L"/OrvFGUpdate/files/", 0) == 0) names.push_back(entry.path.substr(19));
    }
    return names;
  }
  std::vector<std::wstring> StagedNames() {
    return ListFilesUnder(tree.AppDir() + L"DownLoad");
  }
};

TEST_F(TransfersInFlightTest, LinesAndLabelFollowTheListWhateverArrivesFirst) {
  PublishRelease();
  struct Case {
    const char* transfers;
    bool slowLast;  // else the answers end in list order, one after another
  };
  const Case cases[] = {{"4", true}, {"1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transfers);
    SetTransfers(c.transfers);
    ASSERT_TRUE(server.ClearLog());
    ASSERT_TRUE(server.SetFault(L"/OrvFGUpdate/files/slow.dat", "slow", R"("chunk": 20000, "delay": 0.1)"));
    ::DeleteFileW(manifest::LocalVersionRecordPath(tree.AppDir()).c_str());
    window->MemStatus.Clear();
    answers = {false};
    RunJob("", true);
    const Lines expected = {L"正在连接升级服务器，下载升级文件信息！", L"正在检测升级文件信息！", L"最新版本为：2.0！",
                            L"当前版本无法获取！", L"正在下载升级文件！", L"正在下载slow.dat！", L"正在下载b.dat！",
                            L"正在下载c.dat！", L"正在下载d.dat！", L"正在更新文件！", L"slow.dat更新完毕！",
                            L"b.dat更新完毕！", L"c.dat更新完毕！", L"d.dat更新完毕！", L"全部文件更新完毕！",
                            L"升级成功，请重新运行程序！"};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(window->lblfilename.Text(), L"");
    std::vector<std::wstring> order = AnswerOrder();
    if (c.slowLast) {
      // The small files arrive, in any order among themselves, while the slow one comes.
      ASSERT_EQ(order.size(), 4u);
      EXPECT_EQ(order.back(), L"slow.dat");
      std::sort(order.begin(), order.end() - 1);
      EXPECT_EQ(order, (std::vector<std::wstring>{L"b.dat", L"c.dat", L"d.dat", L"slow.dat"}));
    } else {
      EXPECT_EQ(order, (std::vector<std::wstring>{L"slow.dat", L"b.dat", L"c.dat", L"d.dat"}));
    }
    for (const ReleaseFile& file : kFiles) {
      const std::wstring place(file.dir.begin(), file.dir.end());
      EXPECT_EQ(ReadFileBytes(Installed(place + std::wstring(file.fileName.begin(), file.fileName.end()))),
                file.content);
    }
  }
}

TEST_F(TransfersInFlightTest, AStopEndsEveryTransferAndStagesNothingFetchedAhead) {
  PublishRelease();
  SetTransfers("4");
  for (const ReleaseFile& file : kFiles) {
    const std::wstring path = L"/OrvFGUpdate/files/" + std::wstring(file.fileName.begin(), file.fileName.end());
    // Each small file is cut into one-byte pieces, so all four are in flight together.
    ASSERT_TRUE(server.SetFault(path, "slow", R"("chunk": 1, "delay": 1.0)"));
  }
  auto started = win::WorkerThread::Start<job::UpdateJob>(Environment(), manifestUrl, "", true);
  window->UpdateJob = started;
  ASSERT_TRUE(PumpUntil([&] { return !Log().empty() && Log().back() == L"正在下载slow.dat！"; }, 20000));
  PumpUntil([] { return false; }, 500);
  const ULONGLONG stop = ::GetTickCount64();
  started->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return started->Finished(); }, 20000));
  EXPECT_LT(::GetTickCount64() - stop, 4000u) << "every transfer is aborted, not finished";
  EXPECT_EQ(Log().back(), L"正在下载slow.dat！") << "nothing is shown after the stop";
  EXPECT_TRUE(StagedNames().empty()) << "no file, whole or not, is left staged";
  for (const ReleaseFile& file : kFiles) {
    EXPECT_FALSE(FileExists(Installed(std::wstring(file.fileName.begin(), file.fileName.end()))));
  }
}

}  // namespace
}  // namespace orv::test
