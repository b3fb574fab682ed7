// With administrator rights (Wine runs every process so) the real updater
// works through folders it holds: a folder of the release swapped for a link
// in the middle of an install, or a link as the updater's folder, its staging
// folder or its resume store, never makes it touch what the link leads to.
// The swaps are made by a Unix process, which no Windows handle can refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "support/folder_link.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"
#include "win/handle.h"

namespace orv::test {
namespace {

using Files = std::vector<std::pair<std::wstring, std::string>>;
constexpr int kSubFiles = 400;

std::wstring SubName(int i) {
  wchar_t name[32];
  std::swprintf(name, 32, L"s%03d.dat", i);
  return name;
}

Files Release(const std::string& version) {
  Files files = {{L"a.dll", "a " + version}};
  for (int i = 0; i < kSubFiles; ++i) files.emplace_back(L"sub\\" + SubName(i), version + " " + std::to_string(i));
  return files;
}

// The entries of `folder` (with its trailing backslash) and their bytes.
std::map<std::wstring, std::string> Contents(const std::wstring& folder) {
  std::map<std::wstring, std::string> found;
  WIN32_FIND_DATAW entry{};
  const win::FindHandle search(::FindFirstFileW((folder + L"*").c_str(), &entry));
  if (!search) return found;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") found[name] = ReadFileBytes(folder + name);
  } while (::FindNextFileW(search.Get(), &entry));
  return found;
}

// An installation of release 1.0 with release 2.0 offered, and a folder
// outside it that a link will lead to.
class Scene {
 public:
  Scene() {
    InstallUpdater(tree);
    ready = server.Running() && PointClientAtServer(tree, server.Port());
    const std::wstring oldManifest = store.Path() + L"1.0.xml";
    const std::wstring newManifest = store.Path() + L"2.0.xml";
    ready = ready && PublishRelease(store.Path() + L"1.0\\", Release("1.0"), L"1.0", L"--sequence 1", oldManifest) &&
            PublishRelease(store.Path() + L"2.0\\", Release("2.0"), L"2.0", L"--sequence 2", newManifest);
    oldRecord = ReadFileBytes(oldManifest);
    for (const auto& [name, content] : Release("1.0")) ready = ready && WriteFileBytes(tree.Root() + name, content);
    ready = ready && WriteFileBytes(tree.Root() + L"Version.xml", oldRecord);
    for (const auto& [name, content] : Release("2.0")) {
      ready = ready && WriteFileBytes(serverRoot.Path() + L"OrvFGUpdate\\files\\" + name, content);
    }
    ready = ready && WriteFileBytes(serverRoot.Path() + L"OrvFGUpdate\\Version.xml", ReadFileBytes(newManifest));
  }

  // Starts the updater, presses "全部更新", calls `during` until it says it
  // is done (or 30 s), then waits for the job's last line and answers "否" to
  // a final question. The status log's lines.
  std::vector<std::wstring> Update(const std::function<bool()>& during = {}) {
    auto updater = StartUpdater(tree);
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    EXPECT_NE(handle, nullptr);
    if (!handle) return {};
    const UpdaterWindow window(handle, updater->Id());
    EXPECT_TRUE(window.WaitForLine(L"最新版本为：2.0！", 20000));
    EXPECT_TRUE(window.Click(L"全部更新"));
    const ULONGLONG start = ::GetTickCount64();
    while (during && !during() && ::GetTickCount64() - start < 30000) ::Sleep(0);
    std::vector<std::wstring> lines;
    while (::GetTickCount64() - start < 40000) {
      window.AnswerQuestion(false, 100);
      lines = window.LogLines();
      const auto ended = [](const std::wstring& line) {
        return line.find(L"失败") != std::wstring::npos || line == L"升级成功，请重新运行程序！";
      };
      if (std::find_if(lines.begin(), lines.end(), ended) != lines.end()) break;
    }
    ::PostMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
    return lines;
  }
  std::string Log() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

  InstallationTree tree;
  TempFolder store;
  TempFolder serverRoot;
  TempFolder elsewhere;  // with its trailing backslash
  UpdateServerProcess server{serverRoot.Path()};
  std::string oldRecord;
  bool ready = false;
};

bool Succeeded(const std::vector<std::wstring>& lines) {
  return std::find(lines.begin(), lines.end(), L"升级成功，请重新运行程序！") != lines.end();
}

TEST(HeldFolders, AFolderSwappedForALinkDuringTheInstallLeavesWhereItLeadsAlone) {
  struct Row {
    const char* when;
    std::function<bool(const Scene&)> moment;
  };
  const auto asides = [](const Scene& scene) { return UpdaterTemporariesIn(scene.tree.Root() + L"sub\\").size(); };
  const Row rows[] = {
      {"its first file kept aside", [&](const Scene& scene) { return asides(scene) >= 1; }},
      {"20 of its files kept aside", [&](const Scene& scene) { return asides(scene) >= 20; }},
      {"100 of its files kept aside", [&](const Scene& scene) { return asides(scene) >= 100; }},
  };
  int caught = 0;
  std::printf("  folder sub\\ swapped for a link once...   outcome\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.when);
    Scene scene;
    ASSERT_TRUE(scene.ready);
    for (int i = 0; i < kSubFiles; ++i) {
      ASSERT_TRUE(WriteFileBytes(scene.elsewhere.Path() + SubName(i), "outside " + std::to_string(i)));
    }
    const auto outside = Contents(scene.elsewhere.Path());
    bool swapped = false;
    const std::vector<std::wstring> lines = scene.Update([&] {
      if (!row.moment(scene)) return false;
      swapped = SwapFolderForLink(scene.tree.Root() + L"sub", scene.tree.Root() + L"real", scene.elsewhere.Path());
      return true;
    });
    if (!swapped) {
      std::printf("  %-36s not swapped (no Unix process here, or the install ended first)\n", row.when);
      continue;
    }
    const bool installed = Succeeded(lines);
    const std::string log = scene.Log();
    EXPECT_EQ(Contents(scene.elsewhere.Path()), outside) << "nothing where the link leads was touched\n" << log;
    if (!installed) {
      ++caught;
      EXPECT_EQ(ReadFileBytes(scene.tree.Root() + L"Version.xml"), scene.oldRecord) << "the release is not installed";
      EXPECT_NE(log.find("is a junction or a link"), std::string::npos) << log;
    }
    std::printf("  %-36s %s\n", row.when, installed ? "installed before the swap" : "refused, release 1.0 kept");
    // The next start takes up what the install left, and still not there.
    scene.Update();
    EXPECT_EQ(Contents(scene.elsewhere.Path()), outside) << "nor by the next start";
  }
  if (::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")) {
    EXPECT_GT(caught, 0) << "no swap came during an install";
  }
}

TEST(HeldFolders, TheUpdatersFolderItsStagingFolderOrItsResumeStoreAsALinkTouchesNothingOutside) {
  struct Row {
    const char* what;
    std::function<bool(Scene&)> link;
  };
  const Row rows[] = {
      {"DownLoad\\", [](Scene& scene) { return MakeFolderLink(scene.tree.AppDir() + L"DownLoad", scene.elsewhere.Path()); }},
      {"Resume\\", [](Scene& scene) { return MakeFolderLink(scene.tree.AppDir() + L"Resume", scene.elsewhere.Path()); }},
      {"Updater\\",
       [](Scene& scene) {
         // The updater's own files go where the link leads.
         for (const auto& [name, bytes] : Contents(scene.tree.AppDir())) {
           if (!::MoveFileExW((scene.tree.AppDir() + name).c_str(), (scene.elsewhere.Path() + name).c_str(), 0)) {
             return false;
           }
         }
         return ::RemoveDirectoryW((scene.tree.AppDir()).c_str()) &&
                MakeFolderLink(scene.tree.Root() + L"Updater", scene.elsewhere.Path());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scene scene;
    ASSERT_TRUE(scene.ready);
    // What a tidying of the store or a deletion of the staging folder would remove.
    for (const wchar_t* name : {L"keep.part", L"keep.checked", L"keep.txt"}) {
      ASSERT_TRUE(WriteFileBytes(scene.elsewhere.Path() + name, "not the updater's"));
    }
    if (!row.link(scene)) GTEST_SKIP() << "no link can be made here";
    const auto before = Contents(scene.elsewhere.Path());
    const std::vector<std::wstring> lines = scene.Update();
    EXPECT_FALSE(Succeeded(lines));
    EXPECT_EQ(ReadFileBytes(scene.tree.Root() + L"Version.xml"), scene.oldRecord);
    EXPECT_EQ(ReadFileBytes(scene.tree.Root() + L"sub\\s000.dat"), "1.0 0");
    auto after = Contents(scene.elsewhere.Path());
    for (const wchar_t* name : {L"keep.part", L"keep.checked", L"keep.txt"}) {
      EXPECT_EQ(after[name], "not the updater's") << EncodeUtf8(name);
    }
    // The updater's own folder keeps its log there, and nothing else changes.
    for (const auto& [name, bytes] : before) {
      if (name != L"Orv_Update.log") {
        EXPECT_EQ(after[name], bytes) << EncodeUtf8(name);
      }
    }
    const std::string log = ReadFileBytes(scene.tree.AppDir() + L"Orv_Update.log");
    EXPECT_NE(log.find("is a junction or a link"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace orv::test
