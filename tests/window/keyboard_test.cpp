// The update window by keyboard alone: where the focus starts and goes, what
// Enter, Escape, Alt+F4 and the access keys do, how the buttons show the
// focus, and what screen readers are told. Keys go through the thread's
// message queue and the program's own message loop step, as typed keys do.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/window_messages.h"
#include "frame/frame_artwork.h"
#include "update_window_fixture.h"
#include "win/message_loop.h"

namespace orv::test {
namespace {

// Dispatches through the program's loop step until `done` or the time is up.
bool PumpKeysUntil(HWND window, const std::function<bool()>& done, unsigned timeoutMs = 3000) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT) win::RouteQueuedMessage(::IsWindow(window) ? window : nullptr, message);
    }
    if (done()) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

void SetKeyDown(int key, bool down) {
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  keys[key] = down ? 0x80 : 0;
  ::SetKeyboardState(keys);
}

// Posts a key press, with Shift held when asked, to the control with the focus.
void Press(HWND window, UINT key, bool shift = false) {
  const HWND target = ::GetFocus() != nullptr ? ::GetFocus() : window;
  if (shift) SetKeyDown(VK_SHIFT, true);
  ::PostMessageW(target, WM_KEYDOWN, key, 1);
  ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  PumpKeysUntil(window, [] { return false; }, 60);
  if (shift) SetKeyDown(VK_SHIFT, false);
}

// Alt with a letter or a key, as the system sends it: system keys, which the
// loop's translation turns into a system character for a letter.
void PressWithAlt(HWND window, UINT key) {
  const HWND target = ::GetFocus() != nullptr ? ::GetFocus() : window;
  constexpr LPARAM kAltDown = 1 | (1 << 29);
  SetKeyDown(VK_MENU, true);
  ::PostMessageW(target, WM_SYSKEYDOWN, VK_MENU, kAltDown);
  ::PostMessageW(target, WM_SYSKEYDOWN, key, kAltDown);
  ::PostMessageW(target, WM_SYSKEYUP, key, kAltDown | 0xC0000000);
  PumpKeysUntil(window, [] { return false; }, 60);
  SetKeyDown(VK_MENU, false);
  ::PostMessageW(target, WM_KEYUP, VK_MENU, 0xC0000001);
  PumpKeysUntil(window, [] { return false; }, 20);
}

// A job that holds its install, the part a close waits for, until released;
// then it gives the buttons back and ends.
class InstallingJob : public win::WorkerThread {
 public:
  explicit InstallingJob(app::UpdateWindowLink link) : link_(std::move(link)) {}
  std::atomic<bool> installing{false};
  std::atomic<bool> release{false};

 protected:
  void Execute() override {
    SetInProtectedPart(true);
    installing = true;
    while (!release) ::Sleep(5);
    SetInProtectedPart(false);
    link_.SetIdleButtons();
    link_.ReportJobEnd(this);
  }

 private:
  app::UpdateWindowLink link_;
};

class KeyboardTest : public UpdateWindowTest {
 protected:
  void TearDown() override {
    EndInstall();
    UpdateWindowTest::TearDown();
  }

  // Shows the window and makes it the active one, as a start from the desktop does.
  void ShowActiveWindow() {
    CreateUpdateWindow();
    window->ShowCentred();
    ::SetForegroundWindow(window->Handle());
    ASSERT_TRUE(PumpKeysUntil(window->Handle(), [this] { return ::GetActiveWindow() == window->Handle(); }))
        << "the window becomes active";
  }

  void UseInstallingJobs() {
    services.startJob = [this](const app::UpdateWindowLink& link, const app::JobRequest& request) {
      lastRequest = request;
      ++jobsStarted;
      auto job = win::WorkerThread::Start<InstallingJob>(link);
      installingJob = job;
      return std::static_pointer_cast<win::WorkerThread>(job);
    };
  }

  bool Installing() const {
    const auto job = installingJob.lock();
    return job && job->installing;
  }
  void EndInstall() const {
    if (const auto job = installingJob.lock()) job->release = true;
  }

  HWND Focus() const { return ::GetFocus(); }
  HWND Handle() const { return window->Handle(); }

  std::weak_ptr<InstallingJob> installingJob;
};

TEST_F(KeyboardTest, OpensWithTheFocusOnUpdateTheDefaultButton) {
  ShowActiveWindow();
  EXPECT_EQ(Focus(), window->btnstart.Handle());
  const LRESULT defaultId = ::SendMessageW(Handle(), DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
  EXPECT_EQ(LOWORD(defaultId), app::kStartButtonId);
  // The button answers as a default push button only while it has the focus.
  EXPECT_TRUE(::SendMessageW(window->btnstart.Handle(), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
  EXPECT_FALSE(::SendMessageW(window->btnstartall.Handle(), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
  EXPECT_TRUE(::GetWindowLongW(window->MemStatus.Handle(), GWL_STYLE) & WS_TABSTOP);
}

TEST_F(KeyboardTest, TabAndShiftTabVisitTheEnabledButtonsTheLogAndTheCloseButton) {
  ShowActiveWindow();
  ASSERT_EQ(Focus(), window->btnstart.Handle());
  // 停止 is disabled while nothing runs.
  const std::vector<HWND> forward = {window->btnstartall.Handle(), window->MemStatus.Handle(),
                                     window->Rzsbtnclose.Handle(), window->btnstart.Handle()};
  for (size_t i = 0; i < forward.size(); ++i) {
    Press(Handle(), VK_TAB);
    EXPECT_EQ(Focus(), forward[i]) << "Tab " << i + 1;
  }
  const std::vector<HWND> backward = {window->Rzsbtnclose.Handle(), window->MemStatus.Handle(),
                                      window->btnstartall.Handle(), window->btnstart.Handle()};
  for (size_t i = 0; i < backward.size(); ++i) {
    Press(Handle(), VK_TAB, true);
    EXPECT_EQ(Focus(), backward[i]) << "Shift+Tab " << i + 1;
  }
  // The log box keeps the reading keys but not Tab: it was left above, and an
  // arrow key stays with it.
  ::SetFocus(window->MemStatus.Handle());
  Press(Handle(), VK_DOWN);
  EXPECT_EQ(Focus(), window->MemStatus.Handle());
  // The keys showed the focus: the buttons now draw their focus rectangle.
  EXPECT_FALSE(::SendMessageW(window->btnstart.Handle(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonOrTheDefaultAndTheFocusFollowsTheJob) {
  UseInstallingJobs();
  ShowActiveWindow();
  Press(Handle(), VK_TAB);
  ASSERT_EQ(Focus(), window->btnstartall.Handle());
  Press(Handle(), VK_RETURN);
  ASSERT_EQ(jobsStarted, 1) << "Enter pressed the focused 全部更新";
  EXPECT_TRUE(lastRequest.updateAll);
  EXPECT_EQ(Focus(), window->btnstop.Handle()) << "the focus leaves the disabled button for 停止";
  ASSERT_TRUE(PumpKeysUntil(Handle(), [this] { return Installing(); }));
  EndInstall();
  ASSERT_TRUE(PumpKeysUntil(Handle(), [this] { return window->btnstart.Enabled(); }));
  EXPECT_EQ(Focus(), window->btnstart.Handle()) << "the job gave the buttons back: the focus is on 更新 again";

  // From the log box, Enter presses the default button.
  ::SetFocus(window->MemStatus.Handle());
  Press(Handle(), VK_RETURN);
  ASSERT_EQ(jobsStarted, 2) << "Enter in the log box pressed 更新";
  EXPECT_FALSE(lastRequest.updateAll);
  EXPECT_EQ(Focus(), window->MemStatus.Handle()) << "a control the user chose keeps the focus";
  // While 更新 is disabled, Enter presses nothing.
  Press(Handle(), VK_RETURN);
  EXPECT_EQ(jobsStarted, 2);
  EndInstall();
  ASSERT_TRUE(PumpKeysUntil(Handle(), [this] { return window->btnstart.Enabled(); }));
  EXPECT_EQ(Focus(), window->MemStatus.Handle());
}

TEST_F(KeyboardTest, TheButtonsComeBackWhileTheWindowIsInactiveWithoutTakingTheFocus) {
  UseInstallingJobs();
  ShowActiveWindow();
  Press(Handle(), VK_RETURN);
  ASSERT_EQ(jobsStarted, 1);
  ASSERT_TRUE(PumpKeysUntil(Handle(), [this] { return Installing(); }));
  // Another window of the desktop comes to the front.
  const HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                       nullptr, nullptr);
  ::SetForegroundWindow(other);
  ASSERT_TRUE(PumpKeysUntil(Handle(), [other] { return ::GetActiveWindow() == other; }));
  EndInstall();
  ASSERT_TRUE(PumpKeysUntil(Handle(), [this] { return window->btnstart.Enabled(); }));
  EXPECT_EQ(::GetActiveWindow(), other) << "the window did not take the focus back";
  ::SetForegroundWindow(Handle());
  ASSERT_TRUE(PumpKeysUntil(Handle(), [this] { return ::GetActiveWindow() == Handle(); }));
  EXPECT_EQ(Focus(), window->btnstart.Handle()) << "back in front, the focus is on 更新";
  ::DestroyWindow(other);
}

TEST_F(KeyboardTest, EscapeClosesAnIdleWindow) {
  ShowActiveWindow();
  const HWND handle = Handle();
  Press(handle, VK_ESCAPE);
  EXPECT_TRUE(PumpKeysUntil(handle, [handle] { return !::IsWindow(handle); }));
}

TEST_F(KeyboardTest, EscapeAndAltF4DuringTheInstallCloseOnlyOnceItHasEnded) {
  UseInstallingJobs();
  ShowActiveWindow();
  const HWND handle = Handle();
  Press(handle, VK_RETURN);
  ASSERT_TRUE(PumpKeysUntil(handle, [this] { return Installing(); }));
  Press(handle, VK_ESCAPE);
  PressWithAlt(handle, VK_F4);
  PumpKeysUntil(handle, [] { return false; }, 300);
  ASSERT_TRUE(::IsWindow(handle)) << "the window stays while the install runs";
  EndInstall();
  EXPECT_TRUE(PumpKeysUntil(handle, [handle] { return !::IsWindow(handle); }, 5000))
      << "the window closes once the install has ended";
}

TEST_F(KeyboardTest, AltF4ClosesAnIdleWindow) {
  ShowActiveWindow();
  const HWND handle = Handle();
  PressWithAlt(handle, VK_F4);
  EXPECT_TRUE(PumpKeysUntil(handle, [handle] { return !::IsWindow(handle); }));
}

TEST_F(KeyboardTest, EnglishAccessKeysPressTheirButtons) {
  UseWaitingJobs();
  tree.WriteOrvIni("[language]\r\nname=english.ini\r\n");
  tree.CopyShippedLanguageFile(L"english.ini");
  ShowActiveWindow();
  EXPECT_EQ(window->btnstart.Text(), L"&Update");
  EXPECT_EQ(window->btnstartall.Text(), L"Update &all");
  PressWithAlt(Handle(), 'A');
  ASSERT_EQ(jobsStarted, 1) << "Alt+A pressed Update all";
  EXPECT_TRUE(lastRequest.updateAll);
  // Alt showed the access keys.
  EXPECT_FALSE(::SendMessageW(window->btnstart.Handle(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL);
  PressWithAlt(Handle(), 'S');
  EXPECT_TRUE(window->btnstart.Enabled()) << "Alt+S pressed Stop";
  app::Application::Instance().SetTitle(app::kApplicationTitle);
}

// The pixels of `button` drawn through its owner-draw in `state`.
std::vector<COLORREF> Drawn(const win::BitmapButton& button, UINT state) {
  RECT area{};
  ::GetClientRect(button.Handle(), &area);
  const HDC screen = ::GetDC(nullptr);
  const HDC dc = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, area.right, area.bottom);
  ::ReleaseDC(nullptr, screen);
  const HGDIOBJ old = ::SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{ODT_BUTTON, 0, 0, ODA_DRAWENTIRE, state, button.Handle(), dc, area, 0};
  ::SendMessageW(::GetParent(button.Handle()), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
  std::vector<COLORREF> pixels;
  for (int y = 0; y < area.bottom; ++y) {
    for (int x = 0; x < area.right; ++x) pixels.push_back(::GetPixel(dc, x, y));
  }
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return pixels;
}

// The cues come to the owner-draw as item flags (and, on Windows, as the
// button's UI state, which Wine does not keep: there they are always on).
TEST_F(UpdateWindowTest, FocusRectangleAndAccessKeysShowOnlyWithTheKeyboardCues) {
  CreateUpdateWindow();
  win::BitmapButton& button = window->btnstart;
  const std::vector<COLORREF> plain = Drawn(button, 0);
  EXPECT_NE(Drawn(button, ODS_FOCUS), plain) << "a focused button shows its focus";
  EXPECT_EQ(Drawn(button, ODS_FOCUS | ODS_NOFOCUSRECT), plain) << "no focus rectangle while the cues are off";

  // "&" underlines its letter only with the cues on; otherwise the caption draws as without it.
  button.SetText(L"Update");
  const std::vector<COLORREF> withoutKey = Drawn(button, 0);
  button.SetText(L"&Update");
  EXPECT_EQ(Drawn(button, ODS_NOACCEL), withoutKey);
  EXPECT_NE(Drawn(button, 0), withoutKey);
  // A doubled "&" is a literal one, never underlined.
  button.SetText(L"Up && down");
  EXPECT_EQ(Drawn(button, ODS_NOACCEL), Drawn(button, 0));

  // The close button draws its glyph whatever its name.
  const std::vector<COLORREF> named = Drawn(window->Rzsbtnclose, 0);
  window->Rzsbtnclose.SetText(L"");
  EXPECT_EQ(Drawn(window->Rzsbtnclose, 0), named);
}

std::wstring AccessibleName(IAccessible& object) {
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (FAILED(object.get_accName(self, &name)) || name == nullptr) return L"";
  std::wstring text(name, ::SysStringLen(name));
  ::SysFreeString(name);
  return text;
}

bool RunsUnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// What a screen reader reads through the system's accessibility objects.
TEST_F(UpdateWindowTest, EveryControlHasANameAndTheProgressBarAValue) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  for (const char* language : {"chinese", "english"}) {
    SCOPED_TRACE(language);
    const bool english = std::string(language) == "english";
    if (english) {
      tree.WriteOrvIni("[language]\r\nname=english.ini\r\n");
      tree.CopyShippedLanguageFile(L"english.ini");
    }
    CreateUpdateWindow();
    // The close button's name is its window text, from its hint key; the log
    // box's is the text of the label just before it, which takes no room.
    EXPECT_EQ(::GetWindow(window->MemStatus.Handle(), GW_HWNDPREV), window->MemStatusName.Handle());
    EXPECT_EQ(window->MemStatusName.GetBounds().width, 0);
    const std::pair<HWND, std::wstring> named[] = {
        {window->Rzsbtnclose.Handle(), english ? L"Close" : L"关闭"},
        {window->MemStatus.Handle(), english ? L"Update status" : L"升级状态"},
        {window->btnstart.Handle(), english ? L"Update" : L"更新"},
        {window->btnstartall.Handle(), english ? L"Update all" : L"全部更新"}};
    for (const auto& [control, name] : named) {
      IAccessible* accessible = nullptr;
      ASSERT_EQ(::AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&accessible)),
                S_OK);
      EXPECT_EQ(AccessibleName(*accessible), name);
      accessible->Release();
    }
    window.reset();
  }
  app::Application::Instance().SetTitle(app::kApplicationTitle);

  CreateUpdateWindow();
  window->propercent.SetPercent(42);
  const HWND bar = window->propercent.Handle();
  // The questions the system's progress bar object asks.
  EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 42);
  PBRANGE range{-1, -1};
  EXPECT_EQ(::SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  EXPECT_EQ(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
  IAccessible* object = nullptr;
  ASSERT_EQ(::AccessibleObjectFromWindow(bar, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&object)),
            S_OK);
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role{};
  EXPECT_EQ(object->get_accRole(self, &role), S_OK);
  // Wine's oleacc has no standard progress bar object (its function to make
  // one is a stub that ends the process), so there the bar answers as a plain
  // window, without the call.
  if (!RunsUnderWine()) {
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_PROGRESSBAR);
    BSTR value = nullptr;
    EXPECT_EQ(object->get_accValue(self, &value), S_OK);
    EXPECT_EQ(std::wstring(value != nullptr ? value : L""), L"42%");
    ::SysFreeString(value);
  } else {
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
  }
  object->Release();
  ::CoUninitialize();
}

}  // namespace
}  // namespace orv::test
