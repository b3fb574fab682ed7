// Files a release retires leave the installation inside its install: only a
// copy whose bytes are the retired version goes, a folder it leaves empty goes
// with it, and a failed install brings every one back. A changed copy, a place
// the release did not make, the updater's folder, the client's data and
// anything outside the installation stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/utf.h"
#include "job_fixture.h"
#include "win/handle.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;

std::string Retired(const std::string& place, const std::string& bytes) {
  return "  <retired>" + Sha256Hex(bytes) + " " + place + "</retired>\r\n";
}

class RetiredFilesTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // Beside the installation, in a folder of its own: outside it all the same.
    outside = tree.Root() + L"..\\" + std::wstring(LastPart(tree.Root())) + L"-outside.dll";
    const std::vector<ReleaseFile> oldFiles = {{"a.dll", "", "1.0", "files/a.dll", "old a"},
                                               {"old.dll", "plugins\\old\\", "1.0", "files/old.dll", "old plugin"},
                                               {"edited.dll", "plugins\\old\\", "1.0", "files/edited.dll", "as shipped"},
                                               {"only.dll", "plugins\\only\\", "1.0", "files/only.dll", "only"}};
    const std::vector<ReleaseFile> newFiles = {{"a.dll", "", "2.0", "files/a.dll", "new a"}};
    const std::string retired =
        Retired("plugins\\old\\old.dll", "old plugin") + Retired("plugins\\old\\edited.dll", "as shipped") +
        Retired("plugins/only/only.dll", "only") + Retired("never-installed.dll", "not here") +
        Retired("Updater\\lang.dll", "the updater's") + Retired("OrvData\\Orv.ini", "the client's data") +
        Retired("..\\" + EncodeUtf8(std::wstring(LastPart(outside))), "outside");
    oldRecord = SignedManifest("1.0", 1, oldFiles);
    newRecord = SignedManifestWith("2.0", 2, newFiles, retired);
    Publish(L"files\\a.dll", "new a");
    PublishManifest(newRecord);
  }
  void TearDown() override {
    ::DeleteFileW(outside.c_str());
    JobTest::TearDown();
  }

  static std::wstring_view LastPart(std::wstring_view path) {
    while (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
    return path.substr(path.find_last_of(L'\\') + 1);
  }

  // The installation as release 1.0 left it, one plugin changed by the user,
  // and files of the same bytes as retired ones where no update may reach.
  void InstallOldRelease() {
    ::RemoveDirectoryW(Installed(L"plugins\\only").c_str());
    for (const auto& [path, bytes] : OldState()) ASSERT_TRUE(WriteFileBytes(path, bytes));
  }
  std::map<std::wstring, std::string> OldState() const {
    return {{Installed(L"a.dll"), "old a"},
            {Installed(L"plugins\\old\\old.dll"), "old plugin"},
            {Installed(L"plugins\\old\\edited.dll"), "changed by the user"},
            {Installed(L"plugins\\only\\only.dll"), "only"},
            {tree.AppDir() + L"lang.dll", "the updater's"},
            {Installed(L"OrvData\\Orv.ini"), "the client's data"},
            {outside, "outside"},
            // The bytes of a retired version at a place release 1.0 never
            // listed: someone else put it there.
            {Installed(L"never-installed.dll"), "not here"},
            {Installed(L"Version.xml"), oldRecord}};
  }
  // The files that must be exactly as they were whatever happens.
  void ExpectUntouched() const {
    for (const std::wstring& path : {Installed(L"plugins\\old\\edited.dll"), tree.AppDir() + L"lang.dll",
                                     Installed(L"OrvData\\Orv.ini"), outside, Installed(L"never-installed.dll")}) {
      EXPECT_EQ(ReadFileBytes(path), OldState().at(path)) << EncodeUtf8(path);
    }
  }
  std::string DiagnosticLog() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }
  bool LogHolds(const std::wstring& part) const { return DiagnosticLog().find(EncodeUtf8(part)) != std::string::npos; }

  void Update(bool updateAll) {
    window->MemStatus.Clear();
    questions.clear();
    answers = {false};
    RunJob("", updateAll);
  }

  std::wstring outside;
  std::string oldRecord;
  std::string newRecord;
};

TEST_F(RetiredFilesTest, ARetiredVersionGoesWithItsEmptiedFolderAndEverythingElseStays) {
  for (const bool updateAll : {false, true}) {
    SCOPED_TRACE(updateAll ? "update all" : "update");
    InstallOldRelease();
    Update(updateAll);
    const Lines lines = Log();
    const auto installing = std::find(lines.begin(), lines.end(), L"正在更新文件！");
    EXPECT_EQ(Lines(installing, lines.end()),
              (Lines{L"正在更新文件！", L"a.dll更新完毕！", L"plugins\\old\\old.dll已删除，新版本不再包含此文件！",
                     L"plugins\\only\\only.dll已删除，新版本不再包含此文件！", L"全部文件更新完毕！",
                     L"升级成功，请重新运行程序！"}));
    EXPECT_EQ(ReadFileBytes(Installed(L"Version.xml")), newRecord);
    EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
    EXPECT_FALSE(FileExists(Installed(L"plugins\\old\\old.dll")));
    EXPECT_FALSE(FolderExists(Installed(L"plugins\\only"))) << "the folder the retired file left empty";
    EXPECT_TRUE(FolderExists(Installed(L"plugins\\old"))) << "it still holds the user's copy";
    ExpectUntouched();
    EXPECT_TRUE(LogHolds(L"kept " + Installed(L"plugins\\old\\edited.dll") + L", which the release retires"));
    EXPECT_TRUE(LogHolds(L"retires \"never-installed.dll\", which the installed record does not list"));
    for (const std::wstring place : {L"Updater\\lang.dll", L"OrvData\\Orv.ini"}) {
      EXPECT_TRUE(LogHolds(L"retires \"" + place + L"\", which an update never removes")) << EncodeUtf8(place);
    }
    EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal"));
    for (const std::wstring& folder : {tree.Root(), Installed(L"plugins\\old\\")}) {
      WIN32_FIND_DATAW found{};
      win::FindHandle search(::FindFirstFileW((folder + L"orv~*").c_str(), &found));
      EXPECT_FALSE(search) << "left in " << EncodeUtf8(folder) << ": " << EncodeUtf8(found.cFileName);
    }
    ::DeleteFileW((tree.AppDir() + L"Orv_Update.log").c_str());
  }
}

TEST_F(RetiredFilesTest, AFailedInstallBringsEveryRetiredFileBack) {
  struct Case {
    const char* what;
    std::wstring held;  // opened without sharing its removal, so that it cannot be renamed
    Lines last;
  };
  const Case cases[] = {
      // The install fails at its commit point, after the removals.
      {"the record cannot be replaced", L"Version.xml",
       {L"plugins\\only\\only.dll已删除，新版本不再包含此文件！", L"全部文件更新完毕！", L"Version.xml更新失败！"}},
      // The second removal fails, after the first.
      {"a retired file cannot be removed", L"plugins\\only\\only.dll", {L"a.dll更新完毕！", L"only.dll更新失败！"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallOldRelease();
    win::FileHandle holder(
        ::CreateFileW(Installed(c.held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    Update(true);
    holder.Reset();
    const Lines lines = Log();
    ASSERT_GE(lines.size(), c.last.size());
    EXPECT_EQ(Lines(lines.end() - static_cast<std::ptrdiff_t>(c.last.size()), lines.end()), c.last);
    for (const auto& [path, bytes] : OldState()) EXPECT_EQ(ReadFileBytes(path), bytes) << EncodeUtf8(path);
    EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal"));
    for (const std::wstring& folder : {tree.Root(), Installed(L"plugins\\old\\"), Installed(L"plugins\\only\\")}) {
      WIN32_FIND_DATAW found{};
      win::FindHandle search(::FindFirstFileW((folder + L"orv~*").c_str(), &found));
      EXPECT_FALSE(search) << "left in " << EncodeUtf8(folder) << ": " << EncodeUtf8(found.cFileName);
    }
  }
}

}  // namespace
}  // namespace orv::test
