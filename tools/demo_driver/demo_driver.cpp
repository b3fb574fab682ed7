// The demo's hands: finds the running updater, waits for its start-up check,
// presses the Update button ("更新"), answers both questions with Yes, waits for the end of the
// update and writes the status log (UTF-8) to the file given as argument.
// Exit status 0 when the update succeeded.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/window_messages.h"
#include "base/utf.h"
#include "remote/updater_window.h"
#include "win/whole_file.h"

namespace {

constexpr DWORD kStepTimeoutMs = 60000;
constexpr wchar_t kSuccessLine[] = L"升级成功，请重新运行程序！";

std::string LogText(const orv::remote::UpdaterWindow& window) {
  std::wstring text;
  for (const std::wstring& line : window.LogLines()) text += line + L"\n";
  return orv::EncodeUtf8(text);
}

int Fail(const char* what) {
  std::fprintf(stderr, "demo driver: %s\n", what);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return Fail("usage: orv-demo-driver LOGFILE");
  using namespace orv::remote;
  const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, 0, kStepTimeoutMs);
  if (handle == nullptr) return Fail("no updater window");
  DWORD processId = 0;
  ::GetWindowThreadProcessId(handle, &processId);
  const UpdaterWindow window(handle, processId);

  // The start-up check's last line, or its failure line.
  const ULONGLONG deadline = ::GetTickCount64() + kStepTimeoutMs;
  while (window.LogLines().size() < 2 && ::GetTickCount64() < deadline) ::Sleep(100);
  if (!window.ClickControl(orv::app::kStartButtonId)) return Fail("no Update button");
  // The client question comes only while the client runs; the second one ends the update.
  for (int question = 0; question < 2; ++question) {
    if (window.AnswerQuestion(true, kStepTimeoutMs).empty()) break;
  }
  const bool succeeded = window.WaitForLine(kSuccessLine, 5000);
  // The client starts again; keep the updater in front of it for the screenshot.
  WaitForTopLevelWindow(L"Tfrmzelkamain", 0, 10000);
  ::Sleep(500);
  ::SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  orv::win::ReplaceWholeFile(argv[1], LogText(window));
  return succeeded ? 0 : Fail("the update did not succeed");
}
