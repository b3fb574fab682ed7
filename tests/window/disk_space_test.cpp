// The room an update needs, checked before anything is fetched.
#include <gtest/gtest.h>

#include "job_fixture.h"
#include "support/signed_release.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;

TEST_F(JobTest, TooLittleRoomEndsTheJobBeforeAnythingIsFetchedAndARunWithRoomCompletes) {
  const std::string bytes(2 * 1024 * 1024, 'a');
  const std::string manifest = SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", bytes}});
  PublishManifest(manifest);
  Publish(L"files\\a.dll", bytes);
  std::vector<std::wstring> asked;
  freeSpace = [&asked](const std::wstring& folder) {
    asked.push_back(folder);
    return std::optional<std::uint64_t>(1024 * 1024);
  };
  server.ClearLog();
  answers = {true, true};
  RunJob("", true);
  // 2 MiB and the record's few hundred bytes, against 1 MiB.
  EXPECT_EQ(Log(), (Lines{L"正在连接升级服务器，下载升级文件信息！", L"正在检测升级文件信息！", L"最新版本为：2.0！",
                          L"当前版本无法获取！", L"磁盘空间不足：需要2.1 MB，可用1.0 MB！"}));
  EXPECT_FALSE(asked.empty());
  for (const ServerLogEntry& entry : server.WaitForLog(1)) {
    EXPECT_EQ(entry.path, L"/OrvFGUpdate/Version.xml") << "nothing is fetched but the manifest";
  }
  EXPECT_TRUE(questions.empty()) << "the client is not asked to close";
  EXPECT_FALSE(FileExists(Installed(L"a.dll")));
  EXPECT_FALSE(FileExists(manifest::LocalVersionRecordPath(tree.AppDir())));
  EXPECT_TRUE(Idle());
  const std::string log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
  EXPECT_NE(log.find("[space] not enough room: "), std::string::npos);

  // With the room the system reports, the same update completes.
  freeSpace = {};
  window->MemStatus.Clear();
  answers = {false};
  RunJob("", true);
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), bytes);
}

}  // namespace
}  // namespace orv::test
