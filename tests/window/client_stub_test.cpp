// The client stand-in Orv.exe, driven the way the updater drives the client:
// found by its window class, sent the exit request, checked again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "win/handle.h"

namespace orv::test {
namespace {

// Messages in the WM_USER range mean something only to the window class that receives them, so
// this number must equal the one the stub answers; with another number the log would lack the
// request line.
constexpr UINT kClientExit = WM_USER + 501;

// Travels through the LPARAM of EnumWindows: processId goes in, and found comes back, still null
// when no window matched.
struct FindRequest {
  DWORD processId;
  HWND found;
};

// Returning FALSE ends the enumeration at the first match. The owner is compared as well as the
// class, so a window of the same class in another process is passed over.
BOOL CALLBACK MatchStubWindow(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<FindRequest*>(param);
  wchar_t className[64] = {};
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == request->processId && ::GetClassNameW(window, className, static_cast<int>(std::size(className))) &&
      std::wstring_view(className) == L"Tfrmzelkamain") {
    request->found = window;
    return FALSE;
  }
  return TRUE;
}

// A copy of Orv.exe started in its own folder, ended by handle at the latest
// when the object goes.
class Stub {
 public:
  explicit Stub(const std::wstring& exe) {
    // Quoted so that a path with spaces stays one argument, and kept in a string of its own
    // because CreateProcessW may write into the command line it is given.
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &info)) {
      process_.Reset(info.hProcess);
      // Takes over the thread handle so that it is closed at the end of this block; the process
      // handle alone is kept.
      win::KernelHandle unusedThread(info.hThread);
      processId_ = info.dwProcessId;
    }
  }
  // TerminateProcess only starts the ending. The wait lets the process go before the next run
  // deletes the log or starts the same file again, which matters for the cases that ignore the
  // request or hang.
  ~Stub() {
    if (process_ && !Ended(0)) {
      ::TerminateProcess(process_.Get(), 1);
      ::WaitForSingleObject(process_.Get(), 5000);
    }
  }
  Stub(const Stub&) = delete;
  Stub& operator=(const Stub&) = delete;

  bool Started() const { return static_cast<bool>(process_); }
  bool Ended(DWORD timeoutMs) const { return ::WaitForSingleObject(process_.Get(), timeoutMs) == WAIT_OBJECT_0; }

  HWND Window() const {
    FindRequest request{processId_, nullptr};
    ::EnumWindows(MatchStubWindow, reinterpret_cast<LPARAM>(&request));
    return request.found;
  }

  // Polls every 20 ms. The window is looked for before the deadline is tested, so even a timeout
  // of 0 looks once, and a process that has ended stops the wait early.
  HWND WaitForWindow(DWORD timeoutMs) const {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
      if (const HWND window = Window()) return window;
      if (::GetTickCount64() >= deadline || Ended(0)) return nullptr;
      ::Sleep(20);
    }
  }

 private:
  win::KernelHandle process_;
  DWORD processId_ = 0;
};

class ClientStubTest : public ::testing::Test {
 protected:
  // Chinese in the folder name: the stub must find its files by wide paths.
  ClientStubTest() : folder_(temp_ / L"\u5BA2\u6237\u7AEF\\"), exe_(folder_ + L"Orv.exe") {
    CreateFolders(folder_);
    copied_ = ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), exe_.c_str(), FALSE) != 0;
  }

  std::string Log() const { return ReadFileBytes(folder_ + L"client_stub.log"); }

  // Declared before folder_ and exe_, which are built from it in that order in the constructor's
  // initialisers.
  TempFolder temp_;
  std::wstring folder_;
  std::wstring exe_;
  // An ASSERT cannot stand in a constructor, so the result of the copy is kept for the tests to
  // check first.
  bool copied_ = false;
};

TEST_F(ClientStubTest, AnswersTheExitRequestAsItsSettingSays) {
  ASSERT_TRUE(copied_) << "Orv.exe must be built beside the test program";
  enum class Expect { kCloses, kStays, kHangs };
  struct Case {
    const char* name;
    const char* ini;  // nullptr: no settings file
    Expect expect;
  };
  const Case cases[] = {
      {"no settings file", nullptr, Expect::kCloses},
      {"close", "[stub]\r\non_exit=close\r\n", Expect::kCloses},
      {"unknown value", "[stub]\r\non_exit=explode\r\n", Expect::kCloses},
      {"ignore", "[stub]\r\non_exit=ignore\r\n", Expect::kStays},
      {"hang", "[stub]\r\non_exit=hang\r\n", Expect::kHangs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW((folder_ + L"client_stub.ini").c_str());
    ::DeleteFileW((folder_ + L"client_stub.log").c_str());
    // All cases share one folder, so the settings file of the case before is deleted above; a null
    // ini then really runs without one.
    if (c.ini) {
      ASSERT_TRUE(WriteFileBytes(folder_ + L"client_stub.ini", c.ini));
    }

    // Lives inside the loop, so its destructor ends the process before the next case touches the
    // files.
    const Stub stub(exe_);
    ASSERT_TRUE(stub.Started());
    const HWND window = stub.WaitForWindow(10000);
    ASSERT_NE(window, nullptr);

    DWORD_PTR result = 0;
    // Returns 0 when no answer comes within 1000 ms, which is how the hanging stub is told from
    // one that merely stays. The two parameters must turn up in the log as "15 2026".
    const LRESULT answered = ::SendMessageTimeoutW(window, kClientExit, 15, 2026, SMTO_NORMAL, 1000, &result);
    EXPECT_EQ(answered != 0, c.expect != Expect::kHangs);
    if (c.expect == Expect::kCloses) {
      EXPECT_TRUE(stub.Ended(3000));
      EXPECT_EQ(stub.Window(), nullptr);
    } else {
      // Waits out the whole second, to show that the process stays and is not just slow to close.
      EXPECT_FALSE(stub.Ended(1000));
      EXPECT_NE(stub.Window(), nullptr);
    }
    // Written before the stub acts, so even a hanging one has it.
    EXPECT_EQ(Log(), "started\r\n15 2026\r\n");
  }
}

// Both runs write to the same log, so a stub that truncated it on start would leave one line.
// Waiting for the window makes sure that a run got that far before its destructor ends it.
TEST_F(ClientStubTest, EveryStartIsLogged) {
  ASSERT_TRUE(copied_);
  for (int i = 0; i < 2; ++i) {
    const Stub stub(exe_);
    ASSERT_NE(stub.WaitForWindow(10000), nullptr);
  }
  EXPECT_EQ(Log(), "started\r\nstarted\r\n");
}

}  // namespace
}  // namespace orv::test
