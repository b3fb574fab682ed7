// The journal keeps its word against what other programs and earlier runs do,
// through the real updater and its real journal: a committed install whose
// kept-aside file another program holds, followed by a killed one; a roll-back
// that cannot put a file back; a start through the installation's short name
// after a kill; a kept-aside name taken by a file of another run; a kill
// once a file the new release retires is kept aside. After the
// next start the installation is exactly one release, the record agrees, and
// nothing of the updater's is left but what its log says it could not remove
// yet (and then the journal is still there).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "base/journal_lines.h"
#include "base/utf.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"
#include "win/handle.h"

namespace orv::test {
namespace {

using Files = std::vector<std::pair<std::wstring, std::string>>;

std::string Narrow(const std::wstring& text) { return EncodeUtf8(text); }

constexpr wchar_t kRetiredFile[] = L"old\\r.dll";

// The release's files: a few that matter and many small ones after them, so
// that an install lasts long enough to be caught in the middle.
Files Release(const std::string& version, const std::string& dll) {
  Files files = {{L"a.dll", dll}, {L"b.dll", "b " + version}, {L"sub\\c.dll", "c " + version}};
  // Release 2.0 no longer ships it: 2.0 and 3.0 retire it.
  if (version == "1.0") files.emplace_back(kRetiredFile, "retired in 2.0");
  for (int i = 0; i < 300; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"many\\f%03d.dat", i);
    files.emplace_back(name, version + " " + std::to_string(i));
  }
  return files;
}

// One installation of release 1.0 with its update server, releases 2.0 and
// 3.0 ready to be offered.
class Scene {
 public:
  Scene() {
    InstallUpdater(tree);
    ready = server.Running() && PointClientAtServer(tree, server.Port());
    // a.dll of release 1.0 is a loadable image, so that another program can map it.
    const std::string image = ReadFileBytes(ProgramFolder() + L"Orv.exe");
    ready = ready && !image.empty();
    releases[1] = Release("1.0", image);
    releases[2] = Release("2.0", "a 2.0");
    releases[3] = Release("3.0", "a 3.0");
    for (const auto& [sequence, files] : releases) {
      const std::wstring version = std::to_wstring(sequence) + L".0";
      const std::wstring manifest = store.Path() + version + L".xml";
      const std::wstring previous = store.Path() + std::to_wstring(sequence - 1) + L".0.xml";
      ready = ready && PublishRelease(store.Path() + version + L"\\", files, version,
                                      sequence == 1 ? L"--sequence 1" : L"--previous " + remote::QuoteArgument(previous),
                                      manifest);
      records[sequence] = ReadFileBytes(manifest);
    }
    for (const auto& [name, content] : releases[1]) ready = ready && WriteFileBytes(tree.Root() + name, content);
    ready = ready && WriteFileBytes(tree.Root() + L"Version.xml", records[1]);
  }

  // The server offers release `sequence`.
  void Offer(int sequence) {
    for (const auto& [name, content] : releases[sequence]) {
      EXPECT_TRUE(WriteFileBytes(serverRoot.Path() + L"OrvFGUpdate\\files\\" + name, content));
    }
    EXPECT_TRUE(WriteFileBytes(serverRoot.Path() + L"OrvFGUpdate\\Version.xml", records[sequence]));
  }

  // The release the installation holds when it is exactly one and the record
  // agrees; 0 otherwise, with what is wrong in `why`.
  int InstalledRelease(std::string& why) const {
    for (const auto& [sequence, files] : releases) {
      bool all = ReadFileBytes(tree.Root() + L"Version.xml") == records.at(sequence);
      for (const auto& [name, content] : files) all = all && ReadFileBytes(tree.Root() + name) == content;
      // The file 2.0 retired goes with 1.0, and its folder with it.
      all = all && (sequence == 1 || !FolderExists(tree.Root() + L"old"));
      if (all) return sequence;
    }
    int missing = 0;
    for (const auto& [name, content] : releases.at(1)) missing += !FileExists(tree.Root() + name);
    why = "not one release with its record: " + std::to_string(missing) + " files missing";
    return 0;
  }

  // The files of the updater's temporary names beside the client's files.
  std::vector<std::wstring> Leftovers() const {
    std::vector<std::wstring> found;
    for (const std::wstring& folder :
         {tree.Root(), tree.Root() + L"sub\\", tree.Root() + L"many\\", tree.Root() + L"old\\"}) {
      for (std::wstring& name : UpdaterTemporariesIn(folder)) found.push_back(std::move(name));
    }
    return found;
  }
  bool JournalThere() const { return FileExists(tree.AppDir() + L"Orv_Update.journal"); }
  std::string Journal() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.journal"); }
  bool Logged(const std::wstring& part) const {
    return ReadFileBytes(tree.AppDir() + L"Orv_Update.log").find(Narrow(part)) != std::string::npos;
  }

  // What the next start made of the killed run, as its log says.
  std::string KilledRunWas() const {
    return Logged(L"had not installed its release: undoing it") ? "killed before its record: undone"
                                                                 : "killed after its record: finished";
  }

  // Starts the updater from `folder` (the updater's folder as spelled) and
  // waits for its start-up check to offer `offered`.
  std::unique_ptr<ChildProcess> Start(std::unique_ptr<UpdaterWindow>& window, int offered,
                                      const std::wstring& folder = L"") const {
    auto updater = std::make_unique<ChildProcess>((folder.empty() ? tree.AppDir() : folder) + L"Orv_Update.exe");
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    EXPECT_NE(handle, nullptr);
    if (!handle) return updater;
    window = std::make_unique<UpdaterWindow>(handle, updater->Id());
    EXPECT_TRUE(window->WaitForLine(L"最新版本为：" + std::to_wstring(offered) + L".0！", 20000));
    return updater;
  }
  static void Close(std::unique_ptr<ChildProcess>& updater, std::unique_ptr<UpdaterWindow>& window) {
    if (window) ::PostMessageW(window->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
    updater.reset();
    window.reset();
  }
  // Presses "全部更新" on release `sequence` and waits for the status line `last`.
  void Update(int sequence, const std::wstring& last, bool asked = true) {
    Offer(sequence);
    std::unique_ptr<UpdaterWindow> window;
    auto updater = Start(window, sequence);
    ASSERT_TRUE(window && window->Click(L"全部更新"));
    if (asked) {
      EXPECT_EQ(window->AnswerQuestion(false, 30000), L"升级完毕，是否启动沃柯Orv？");
    }
    EXPECT_TRUE(window->WaitForLine(last, 30000));
    Close(updater, window);
  }
  // Presses "全部更新" on release `sequence`; `during` is asked from then on,
  // and the updater is killed when it says so (or after 30 s).
  void UpdateAndKill(int sequence, const std::function<bool()>& during) {
    Offer(sequence);
    std::unique_ptr<UpdaterWindow> window;
    auto updater = Start(window, sequence);
    ASSERT_TRUE(window && window->Click(L"全部更新"));
    // Asked from the press on: the status log is read too seldom to catch the install's first files.
    const ULONGLONG start = ::GetTickCount64();
    while (!during() && ::GetTickCount64() - start < 30000) ::Sleep(1);
    updater.reset();  // TerminateProcess, and waits for it
  }

  InstallationTree tree;
  TempFolder store;
  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
  std::map<int, Files> releases;
  std::map<int, std::string> records;
  bool ready = false;
};

// The last aside the journal notes for `path` and how many it notes.
std::pair<std::wstring, int> AsideIn(const std::string& journal, const std::wstring& path) {
  const std::string key = "\t" + Narrow(path) + "\t";
  std::wstring aside;
  int found = 0;
  for (size_t at = journal.find(key); at != std::string::npos; at = journal.find(key, at + 1)) {
    const size_t end = journal.find('\r', at + key.size());
    const size_t begin = journal.rfind('\n', at);
    if (end == std::string::npos) break;
    if (journal.compare(begin == std::string::npos ? 0 : begin + 1, 6, "aside\t") != 0) continue;
    aside = DecodeUtf8(journal.substr(at + key.size(), end - at - key.size())).value_or(L"");
    ++found;
  }
  return {aside, found};
}

// Opens `path` for reading, sharing reading alone: it can be neither renamed nor removed.
win::FileHandle Hold(const std::wstring& path) {
  return win::FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Another drive letter for `folder` (with its trailing backslash), as a
// mapped drive gives one: "X:\\" or empty when none could be made. Windows
// maps it with DefineDosDeviceW; Wine does not follow that, and takes a link
// in its prefix's dosdevices folder instead (made by ln, a Unix program Wine
// starts like any other).
class DriveLetter {
 public:
  explicit DriveLetter(const std::wstring& folder) {
    const std::wstring target = folder.substr(0, folder.size() - 1);
    for (wchar_t letter = L'Y'; letter >= L'M' && root_.empty(); --letter) {
      const std::wstring drive = std::wstring(1, letter) + L":";
      if (::GetFileAttributesW((drive + L"\\").c_str()) != INVALID_FILE_ATTRIBUTES) continue;
      if (::DefineDosDeviceW(0, drive.c_str(), target.c_str())) {
        if (Reaches(drive, folder)) {
          defined_ = drive;
          root_ = drive + L"\\";
          break;
        }
        ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
      }
      if (WineLink(drive, target, folder)) root_ = drive + L"\\";
    }
  }
  ~DriveLetter() {
    if (!defined_.empty()) ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, defined_.c_str(), nullptr);
    if (!link_.empty()) Unix("/bin/rm -f " + link_);
  }
  const std::wstring& Root() const { return root_; }

 private:
  // True once `drive` shows the updater that `folder` holds.
  static bool Reaches(const std::wstring& drive, const std::wstring& folder) {
    if (::GetFileAttributesW((folder + L"Updater\\Orv_Update.exe").c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    const std::wstring probe = drive + L"\\Updater\\Orv_Update.exe";
    for (int i = 0; i < 100; ++i) {
      if (::GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
      ::Sleep(20);
    }
    return false;
  }
  static bool Unix(std::string command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::string program = "Z:" + command.substr(0, command.find(' '));
    if (!::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
      return false;
    }
    ::WaitForSingleObject(process.hProcess, 10000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
  }
  bool WineLink(const std::wstring& drive, const std::wstring& target, const std::wstring& folder) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char prefix[MAX_PATH] = {};
    if (!unixName || !::GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH)) return false;
    const char* unixTarget = unixName(target.c_str());
    if (!unixTarget) return false;
    // dosdevices names its drives in lower case: "y:".
    const std::string link = std::string(prefix) + "/dosdevices/" +
                             static_cast<char>(::tolower(static_cast<unsigned char>(drive[0]))) + ":";
    if (!Unix("/bin/ln -sfn " + std::string(unixTarget) + " " + link)) return false;
    link_ = link;
    return Reaches(drive, folder);
  }

  std::wstring root_;
  std::wstring defined_;
  std::string link_;
};

// Each row leaves what the next start works through and checks what that start found.
struct Row {
  const char* what;
  std::function<std::string(Scene&)> run;  // the outcome, for the table
};

TEST(JournalSafety, EveryWayOfLosingAFileEndsInOneRelease) {
  const Row rows[] = {
      {"committed install, its kept-aside a.dll mapped by another program; then a killed one",
       [](Scene& scene) {
         // Windows renames a mapped image but does not remove it.
         HMODULE mapped = ::LoadLibraryExW((scene.tree.Root() + L"a.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
         EXPECT_NE(mapped, nullptr);
         scene.Update(2, L"升级成功，请重新运行程序！");
         EXPECT_TRUE(scene.JournalThere()) << "the kept-aside a.dll could not go";
         EXPECT_TRUE(scene.Logged(L"cannot remove the kept-aside "));
         // Release 3.0's install killed among its files.
         scene.UpdateAndKill(3, [&] { return ReadFileBytes(scene.tree.Root() + L"a.dll") == "a 3.0"; });
         std::unique_ptr<UpdaterWindow> window;
         auto updater = scene.Start(window, 3);
         std::string why;
         const int found = scene.InstalledRelease(why);
         EXPECT_TRUE(found == 2 || found == 3) << why;
         EXPECT_TRUE(scene.JournalThere()) << "release 2.0's kept-aside a.dll is still mapped";
         const std::vector<std::wstring> left = scene.Leftovers();
         EXPECT_EQ(left.size(), 1u) << "only the mapped a.dll of release 1.0";
         if (!left.empty()) {
           EXPECT_TRUE(scene.Logged(L"cannot remove " + left.front()));
         }
         Scene::Close(updater, window);
         ::FreeLibrary(mapped);
         updater = scene.Start(window, 3);
         EXPECT_FALSE(scene.JournalThere());
         EXPECT_TRUE(scene.Leftovers().empty());
         EXPECT_EQ(scene.InstalledRelease(why), found) << why;
         Scene::Close(updater, window);
         return "release " + std::to_string(found) + ".0 (" + scene.KilledRunWas() +
                "); the journal kept while a.dll's aside was mapped, then gone";
       }},
      {"a roll-back that cannot put c.dll back (the record and c.dll's aside held open)",
       [](Scene& scene) {
         win::FileHandle record = Hold(scene.tree.Root() + L"Version.xml");
         win::FileHandle aside;
         scene.Offer(2);
         {
           std::unique_ptr<UpdaterWindow> window;
           auto updater = scene.Start(window, 2);
           EXPECT_TRUE(window && window->Click(L"全部更新"));
           EXPECT_TRUE(window->WaitForLine(L"正在更新文件！", 30000));
           // c.dll's aside, held the moment it is there.
           const ULONGLONG start = ::GetTickCount64();
           while (!aside && ::GetTickCount64() - start < 10000) {
             const std::wstring name = AsideIn(scene.Journal(), scene.tree.Root() + L"sub\\c.dll").first;
             if (!name.empty() && FileExists(name)) aside = Hold(name);
           }
           EXPECT_TRUE(aside) << "c.dll's aside was not caught";
           EXPECT_TRUE(window->WaitForLine(L"Version.xml更新失败！", 30000));
           Scene::Close(updater, window);
         }
         EXPECT_TRUE(scene.JournalThere()) << "c.dll could not be put back";
         // While it cannot be put back no install begins: the failing file's line, no question.
         {
           std::unique_ptr<UpdaterWindow> window;
           auto updater = scene.Start(window, 2);
           EXPECT_TRUE(scene.Logged(L"cannot put back " + scene.tree.Root() + L"sub\\c.dll"));
           EXPECT_TRUE(window && window->Click(L"全部更新"));
           EXPECT_TRUE(window->WaitForLine(L"c.dll更新失败！", 30000));
           EXPECT_EQ(window->AnswerQuestion(false, 500), L"") << "nothing was installed, nothing asked";
           Scene::Close(updater, window);
         }
         aside = win::FileHandle();
         record = win::FileHandle();
         std::unique_ptr<UpdaterWindow> window;
         auto updater = scene.Start(window, 2);
         std::string why;
         const int found = scene.InstalledRelease(why);
         EXPECT_EQ(found, 1) << why;
         EXPECT_FALSE(scene.JournalThere());
         EXPECT_TRUE(scene.Leftovers().empty());
         Scene::Close(updater, window);
         return "release " + std::to_string(found) + ".0; the next install refused (\"c.dll更新失败！\") until it could be";
       }},
      // Wine gives a program started through a short name (…\ORVT~YN3\) its long
      // name, but keeps another drive letter for the same folder.
      {"killed, then started through another drive letter for the installation",
       [](Scene& scene) {
         scene.UpdateAndKill(2, [&] { return ReadFileBytes(scene.tree.Root() + L"a.dll") == "a 2.0"; });
         const DriveLetter drive(scene.tree.Root());
         EXPECT_FALSE(drive.Root().empty()) << "no drive letter could be mapped";
         const std::wstring folder = drive.Root() + L"Updater\\";
         std::unique_ptr<UpdaterWindow> window;
         auto updater = scene.Start(window, 2, folder);
         std::string why;
         const int found = scene.InstalledRelease(why);
         EXPECT_TRUE(found == 1 || found == 2) << why;
         EXPECT_FALSE(scene.JournalThere());
         EXPECT_TRUE(scene.Leftovers().empty());
         EXPECT_FALSE(scene.Logged(L"ignored a line")) << ReadFileBytes(scene.tree.AppDir() + L"Orv_Update.log");
         EXPECT_TRUE(scene.Logged(L" in " + folder)) << "the updater saw its folder through the other letter";
         Scene::Close(updater, window);
         return "release " + std::to_string(found) + ".0 (" + scene.KilledRunWas() + ", started as " + Narrow(folder) + ")";
       }},
      {"a kept-aside name taken by a file of another run, then killed",
       [](Scene& scene) {
         const std::wstring target = scene.tree.Root() + L"many\\f150.dat";
         std::wstring taken;
         int asides = 0;
         scene.UpdateAndKill(2, [&] {
           const auto [aside, count] = AsideIn(scene.Journal(), target);
           if (taken.empty() && !aside.empty()) {
             // Planted before the install reaches f150.dat.
             taken = aside;
             EXPECT_FALSE(FileExists(taken)) << "planted too late";
             EXPECT_TRUE(WriteFileBytes(taken, "a file of another run"));
           }
           asides = count;
           return count >= 2;  // the install noted another name, and takes it
         });
         EXPECT_EQ(asides, 2);
         std::unique_ptr<UpdaterWindow> window;
         auto updater = scene.Start(window, 2);
         std::string why;
         const int found = scene.InstalledRelease(why);
         EXPECT_TRUE(found == 1 || found == 2) << why;
         EXPECT_EQ(ReadFileBytes(taken), "a file of another run") << "never taken for this install's";
         EXPECT_FALSE(scene.JournalThere());
         EXPECT_EQ(scene.Leftovers(), std::vector<std::wstring>{taken}) << "only the other run's file";
         Scene::Close(updater, window);
         return "release " + std::to_string(found) + ".0; the other run's file left as it was";
       }},
      {"killed right after it kept aside old\\r.dll, which release 2.0 retires",
       [](Scene& scene) {
         const std::wstring retired = scene.tree.Root() + kRetiredFile;
         bool keptAside = false;
         scene.UpdateAndKill(2, [&] {
           keptAside = scene.Journal().find("retired\t") != std::string::npos && !FileExists(retired);
           return keptAside;
         });
         EXPECT_TRUE(keptAside) << "the kill came before the removal";
         std::unique_ptr<UpdaterWindow> window;
         auto updater = scene.Start(window, 2);
         std::string why;
         const int found = scene.InstalledRelease(why);
         EXPECT_TRUE(found == 1 || found == 2) << why;
         if (found == 1) {
           EXPECT_EQ(ReadFileBytes(retired), "retired in 2.0") << "put back with the old release";
         }
         EXPECT_FALSE(scene.JournalThere());
         EXPECT_TRUE(scene.Leftovers().empty());
         Scene::Close(updater, window);
         // Then installed whole: the file and its folder go.
         scene.Update(2, L"升级成功，请重新运行程序！");
         EXPECT_EQ(scene.InstalledRelease(why), 2) << why;
         EXPECT_TRUE(scene.Logged(L"removing " + retired + L", which the release retires"));
         return "release " + std::to_string(found) + ".0 (" + scene.KilledRunWas() +
                "), r.dll " + (found == 1 ? "back" : "gone") + "; the next install removed it and its folder";
       }},
      // The installation's folder renamed while the journal still holds a
      // committed install (its kept-aside a.dll could not go): its lines now
      // name paths outside the installation, and its commit is proven all the same.
      {"committed install's journal kept, then the installation folder renamed",
       [](Scene& scene) {
         HMODULE mapped = ::LoadLibraryExW((scene.tree.Root() + L"a.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
         EXPECT_NE(mapped, nullptr);
         scene.Update(2, L"升级成功，请重新运行程序！");
         ::FreeLibrary(mapped);
         EXPECT_TRUE(scene.JournalThere()) << "the kept-aside a.dll could not go";
         const std::wstring root = scene.tree.Root().substr(0, scene.tree.Root().size() - 1);
         const std::wstring moved = root + L" moved";
         EXPECT_TRUE(::MoveFileW(root.c_str(), moved.c_str()));
         scene.Offer(3);
         {
           std::unique_ptr<UpdaterWindow> window;
           auto updater = scene.Start(window, 3, moved + L"\\Updater\\");
           // What may stay are lines of temporaries, which no start acts on outside the installation.
           const std::string journal = ReadFileBytes(moved + L"\\Updater\\Orv_Update.journal");
           EXPECT_TRUE(InstallsOf(ParseJournal(journal)).empty()) << "the committed install is settled:\n" << journal;
           EXPECT_TRUE(window && window->Click(L"全部更新"));
           EXPECT_EQ(window->AnswerQuestion(false, 30000), L"升级完毕，是否启动沃柯Orv？");
           EXPECT_TRUE(window->WaitForLine(L"升级成功，请重新运行程序！", 30000));
           Scene::Close(updater, window);
         }
         EXPECT_TRUE(::MoveFileW(moved.c_str(), root.c_str()));
         std::string why;
         const int found = scene.InstalledRelease(why);
         EXPECT_EQ(found, 3) << why;
         EXPECT_FALSE(scene.Logged(L"a.dll更新失败！"));
         {
           std::unique_ptr<UpdaterWindow> window;
           auto updater = scene.Start(window, 3);
           Scene::Close(updater, window);
         }
         // Back at its name, the lines of release 3.0's temporaries name the other one: still never acted on.
         EXPECT_TRUE(InstallsOf(ParseJournal(scene.Journal())).empty()) << scene.Journal();
         // Release 1.0's a.dll kept aside under the old name is left where it is, never acted on.
         EXPECT_EQ(scene.Leftovers().size(), 1u);
         return "release " + std::to_string(found) + ".0 installed from the renamed folder; " +
                std::to_string(scene.Leftovers().size()) + " aside left, named at the old path";
       }},
      // A line that cannot be read may be the one that decides: nothing is
      // undone or finished until it can be, and no install begins.
      {"killed, then a journal line that cannot be read",
       [](Scene& scene) {
         // Killed while files are kept aside: the install is under way, whatever order it places them in.
         scene.UpdateAndKill(2, [&] { return !scene.Leftovers().empty() && !scene.Journal().empty(); });
         const std::wstring journalPath = scene.tree.AppDir() + L"Orv_Update.journal";
         const std::string journal = scene.Journal();
         EXPECT_FALSE(journal.empty());
         EXPECT_TRUE(WriteFileBytes(journalPath, journal + "aside\tnot a line\r\n"));
         std::map<std::wstring, std::string> before;
         for (const auto& [name, content] : scene.releases[1]) before[name] = ReadFileBytes(scene.tree.Root() + name);
         const std::vector<std::wstring> leftBefore = scene.Leftovers();
         {
           std::unique_ptr<UpdaterWindow> window;
           auto updater = scene.Start(window, 2);
           EXPECT_TRUE(scene.Logged(L"cannot be read; nothing of it is undone or finished"));
           EXPECT_TRUE(window && window->Click(L"全部更新"));
           EXPECT_TRUE(window->WaitForLine(L"Orv_Update.journal更新失败！", 30000));
           Scene::Close(updater, window);
         }
         int changed = 0;
         for (const auto& [name, content] : before) changed += ReadFileBytes(scene.tree.Root() + name) != content;
         EXPECT_EQ(changed, 0) << "nothing undone";
         EXPECT_EQ(scene.Leftovers(), leftBefore) << "no aside put back or removed";
         EXPECT_EQ(scene.Journal(), journal + "aside\tnot a line\r\n") << "the journal is kept as it is";
         // The line mended: the next start settles it.
         EXPECT_TRUE(WriteFileBytes(journalPath, journal));
         std::unique_ptr<UpdaterWindow> window;
         auto updater = scene.Start(window, 2);
         std::string why;
         const int found = scene.InstalledRelease(why);
         EXPECT_TRUE(found == 1 || found == 2) << why;
         EXPECT_FALSE(scene.JournalThere());
         EXPECT_TRUE(scene.Leftovers().empty());
         Scene::Close(updater, window);
         return "nothing changed while the line could not be read (" + std::to_string(leftBefore.size()) +
                " asides kept); release " + std::to_string(found) + ".0 once it could";
       }},
  };
  std::vector<std::pair<const char*, std::string>> table;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scene scene;
    ASSERT_TRUE(scene.ready);
    table.emplace_back(row.what, row.run(scene));
  }
  std::printf("journal safety: after the next start\n");
  for (const auto& [what, found] : table) std::printf("  %-88s %s\n", what, found.c_str());
}

}  // namespace
}  // namespace orv::test
