// The room an update needs, checked before anything is fetched.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/utf.h"
#include "job_fixture.h"
#include "support/signed_release.h"
#include "support/small_volume.h"
#include "win/diagnostic_log.h"
#include "win/handle.h"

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
  EXPECT_TRUE(ReadFileBytes(Installed(L"a.dll")) == bytes);
}

// The installation on a disk of its own that really fills: the job's writes
// fail as on a full disk, and the diagnostic log is kept elsewhere.
class FullDiskTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", kBytes}}));
    Publish(L"files\\a.dll", kBytes);
    win::SetDiagnosticLog(logFolder.Path() + L"Orv_Update.log");
  }
  void TearDown() override {
    volume.reset();
    win::SetDiagnosticLog(tree.AppDir() + L"Orv_Update.log");
    JobTest::TearDown();
  }
  // The installation's folder on a new disk of `bytes`, with the updater's folder in it.
  bool MountInstallation(std::uint64_t bytes) {
    volume = std::make_unique<SmallVolume>(tree.Root(), bytes);
    if (!volume->Mounted()) return false;
    return ::CreateDirectoryW(tree.AppDir().c_str(), nullptr) != 0;
  }
  std::string DiagnosticLog() const { return ReadFileBytes(logFolder.Path() + L"Orv_Update.log"); }
  std::vector<std::wstring> FilesFetched() {
    std::vector<std::wstring> paths;
    for (const ServerLogEntry& entry : server.ReadLog()) {
      if (entry.path != L"/OrvFGUpdate/Version.xml") paths.push_back(entry.path);
    }
    return paths;
  }
  void Update(std::function<void(job::JobEnvironment&)> adjust = {}) {
    window->MemStatus.Clear();
    questions.clear();
    answers = {false};
    server.ClearLog();
    RunStartedJob(
        [&] {
          job::JobEnvironment environment = Environment();
          if (adjust) adjust(environment);
          return win::WorkerThread::Start<job::UpdateJob>(environment, manifestUrl, "", true);
        },
        60000);
  }
  void ExpectNothingInstalled(const char* what) {
    EXPECT_TRUE(questions.empty()) << what << ": the client is not asked to close";
    EXPECT_FALSE(FileExists(Installed(L"a.dll"))) << what;
    EXPECT_FALSE(FileExists(manifest::LocalVersionRecordPath(tree.AppDir()))) << what;
    EXPECT_TRUE(Idle()) << what;
  }

  const std::string kBytes = std::string(2 * 1024 * 1024, 'a');
  TempFolder logFolder;
  std::unique_ptr<SmallVolume> volume;
};

const wchar_t kDiskFull[] = L"磁盘已满，升级文件无法写入！";

TEST_F(FullDiskTest, ARealDiskTooSmallIsToldBeforeAnythingIsFetched) {
  ASSERT_TRUE(MountInstallation(1024 * 1024)) << EncodeUtf8(volume->Error());
  Update();
  const std::wstring line = Log().back();
  EXPECT_EQ(line.rfind(L"磁盘空间不足：需要2.1 MB，可用", 0), 0u) << EncodeUtf8(line);
  EXPECT_TRUE(FilesFetched().empty());
  ExpectNothingInstalled("too small");
}

TEST_F(FullDiskTest, ADiskThatFillsDuringTheDownloadIsNamedAndTheNextRunWithRoomCompletes) {
  ASSERT_TRUE(MountInstallation(1024 * 1024)) << EncodeUtf8(volume->Error());
  // Told of room it does not have, as when something else fills the disk meanwhile.
  freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(1ull << 30); };
  Update();
  const Lines lines = Log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{L"a.dll更新失败！", kDiskFull}));
  EXPECT_NE(DiagnosticLog().find("writes found the disk full"), std::string::npos) << DiagnosticLog();
  ExpectNothingInstalled("filled during the download");

  freeSpace = {};
  ASSERT_TRUE(volume->Resize(8 * 1024 * 1024)) << EncodeUtf8(volume->Error());
  Update();
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  EXPECT_TRUE(ReadFileBytes(Installed(L"a.dll")) == kBytes);
}

TEST_F(FullDiskTest, ADiskThatFillsBeforeTheInstallIsNamedAndTheFetchedFileServesTheNextRun) {
  ASSERT_TRUE(MountInstallation(3 * 1024 * 1024)) << EncodeUtf8(volume->Error());
  const std::wstring filler = tree.Root() + L"filler";
  // Once every file is staged and checked, another program takes the rest of the disk.
  Update([&](job::JobEnvironment& environment) {
    environment.beforeCheckPoint = [&](job::CheckPoint point) {
      if (point != job::CheckPoint::kBeforeInstall) return;
      win::FileHandle file(::CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
      const std::string block(4096, 'f');
      DWORD written = 0;
      while (file && ::WriteFile(file.Get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
             written == block.size()) {
      }
    };
  });
  EXPECT_EQ(Log().back(), kDiskFull);
  EXPECT_NE(DiagnosticLog().find("writes found the disk full"), std::string::npos) << DiagnosticLog();
  ExpectNothingInstalled("filled before the install");
  EXPECT_TRUE(FileExists(KeptChecked(kBytes))) << "the fetched file waits for the next run";

  ASSERT_TRUE(::DeleteFileW(filler.c_str()));
  Update();
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  EXPECT_TRUE(ReadFileBytes(Installed(L"a.dll")) == kBytes);
  EXPECT_TRUE(FilesFetched().empty()) << "the file kept from the run before is installed";
}

}  // namespace
}  // namespace orv::test
