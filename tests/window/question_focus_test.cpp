// The job's questions are real message boxes with no owner, on the job's
// thread: once one is answered with the keyboard, the window has the keyboard
// again.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/application.h"
#include "job_fixture.h"
#include "support/keyboard_input.h"
#include "win/message_loop.h"
#include "win/handle.h"
#include "win/user_interaction.h"

namespace orv::test {
namespace {

struct ShownBox {
  HWND box = nullptr;
  BOOL CALLBACK static Visit(HWND window, LPARAM data) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process != ::GetCurrentProcessId() || ::lstrcmpW(name, L"#32770") != 0 || !::IsWindowVisible(window)) {
      return TRUE;
    }
    reinterpret_cast<ShownBox*>(data)->box = window;
    return FALSE;
  }
};

// This process's message box on screen, or null.
HWND FindQuestionBox() {
  ShownBox found;
  ::EnumWindows(&ShownBox::Visit, reinterpret_cast<LPARAM>(&found));
  return found.box;
}

class QuestionFocusTest : public JobTest {
 protected:
  // Dispatches through the program's loop step, as the program's own loop does.
  bool PumpWindowUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    const HWND handle = window->Handle();
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
      MSG message{};
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) win::RouteQueuedMessage(::IsWindow(handle) ? handle : nullptr, message);
      }
      if (done()) return true;
      if (::GetTickCount64() >= deadline) return false;
      ::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
};

TEST_F(QuestionFocusTest, AfterTheLastQuestionIsAnsweredWithTheKeyboardTheFocusIsOnUpdate) {
  Publish(L"files\\a.dll", "new a");
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}}));
  window->ShowCentred();
  ::SetForegroundWindow(window->Handle());
  ASSERT_TRUE(PumpWindowUntil([this] { return ::GetActiveWindow() == window->Handle(); }, 3000));

  job::JobEnvironment environment = Environment();
  environment.askYesNo = &win::AskYesNo;  // the program's own question box
  const auto job = win::WorkerThread::Start<job::UpdateJob>(environment, manifestUrl, "", true);
  window->UpdateJob = job;
  window->SetBusyButtons();

  // While the question is up another window shows right below it (another
  // program's, say): the box, closing, hands the activation to the window
  // below it.
  const win::WindowHandle other(
      ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr));
  std::vector<std::wstring> asked;
  std::vector<std::wstring> captions;
  HWND answered = nullptr;
  const bool ended = PumpWindowUntil(
      [&] {
        const HWND box = FindQuestionBox();
        if (box != nullptr && box != answered && ::GetForegroundWindow() == box) {
          asked.push_back(std::wstring(256, L'\0'));
          asked.back().resize(::GetWindowTextW(::GetDlgItem(box, 0xFFFF), asked.back().data(), 256));
          captions.push_back(std::wstring(256, L'\0'));
          captions.back().resize(::GetWindowTextW(box, captions.back().data(), 256));
          answered = box;
          ::SetWindowPos(other.Get(), box, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
          PressKey(VK_RETURN);  // Yes, the default button
        }
        return job->Finished() && window->UpdateJob.expired();
      },
      60000);
  ASSERT_TRUE(ended) << "questions asked: " << asked.size();
  EXPECT_EQ(asked, std::vector<std::wstring>{L"升级完毕，是否启动沃柯Orv？"});
  EXPECT_EQ(captions, std::vector<std::wstring>{app::Application::Instance().Title()})
      << "titled with the program's name, as the task bar shows it";
  EXPECT_EQ(opened, std::vector<std::wstring>{tree.AppDir() + L"../Orv.exe"}) << "Enter answered Yes";

  EXPECT_TRUE(PumpWindowUntil([this] { return ::GetActiveWindow() == window->Handle(); }, 3000))
      << "the window is the active one again";
  EXPECT_EQ(::GetForegroundWindow(), window->Handle());
  EXPECT_EQ(::GetFocus(), window->btnstart.Handle()) << "the focus is on 更新, where the job's end puts it";
}

}  // namespace
}  // namespace orv::test
