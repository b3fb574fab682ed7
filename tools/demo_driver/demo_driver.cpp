// The demo's hands: finds the running updater, waits for its start-up check,
// presses the Update button, answers both questions with Yes, waits for the end
// of the update and writes the status log (UTF-8) to the file given as argument.
// The success line it waits for is the one of the language file the updater
// shows, so the demo works in every language.
// Exit status 0 when the update succeeded; otherwise the reason on standard error.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/window_messages.h"
#include "base/utf.h"
#include "i18n/language_file.h"
#include "i18n/message_catalogue.h"
#include "remote/updater_window.h"
#include "win/whole_file.h"

namespace {

constexpr DWORD kStepTimeoutMs = 60000;
constexpr DWORD kSuccessTimeoutMs = 5000;

std::string LogText(const orv::remote::UpdaterWindow& window) {
  std::wstring text;
  for (const std::wstring& line : window.LogLines()) text += line + L"\n";
  return orv::EncodeUtf8(text);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "demo driver: %s\n", what.c_str());
  return 1;
}

// A status line that begins with `text`: the updater may append an end mark
// ("！", ".") that the language file sets apart from the message.
bool WaitForLineStartingWith(const orv::remote::UpdaterWindow& window, const std::wstring& text, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    for (const std::wstring& shown : window.LogLines()) {
      if (shown.compare(0, text.size(), text) == 0) return true;
    }
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(50);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return Fail("usage: orv-demo-driver LOGFILE LANGUAGEFILE");
  using namespace orv::remote;
  // The texts the updater shows: the chosen language file over the built-in ones.
  const orv::i18n::MessageCatalogue messages =
      orv::i18n::LoadMessageCatalogue(orv::i18n::LanguageFile::Load(argv[2]));
  const std::wstring& successLine = messages.Pslrestartforsuccess;
  if (successLine.empty()) return Fail("the language file's Pslrestartforsuccess is empty: no line to wait for");

  const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, 0, kStepTimeoutMs);
  if (handle == nullptr) return Fail("no updater window within 60 s (see Orv_Update.log and wine.log)");
  DWORD processId = 0;
  ::GetWindowThreadProcessId(handle, &processId);
  const UpdaterWindow window(handle, processId);

  // The start-up check's last line, or its failure line.
  const ULONGLONG deadline = ::GetTickCount64() + kStepTimeoutMs;
  while (window.LogLines().size() < 2 && ::GetTickCount64() < deadline) ::Sleep(100);
  if (!window.ClickControl(orv::app::kStartButtonId)) return Fail("no Update button to press");
  // The client question comes only while the client runs; the second one ends the update.
  int answered = 0;
  for (int question = 0; question < 2; ++question) {
    if (window.AnswerQuestion(true, kStepTimeoutMs).empty()) break;
    ++answered;
  }
  const bool succeeded = WaitForLineStartingWith(window, successLine, kSuccessTimeoutMs);
  if (succeeded) {
    // The client starts again; keep the updater in front of it for the screenshot.
    WaitForTopLevelWindow(L"Tfrmzelkamain", 0, 10000);
    ::Sleep(500);
    ::SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  const std::string log = LogText(window);
  orv::win::ReplaceWholeFile(argv[1], log);
  if (succeeded) return 0;
  return Fail("the update did not succeed: no status line \"" + orv::EncodeUtf8(successLine) + "\" after " +
              std::to_string(answered) + " answered question(s); the status log reads:\n" + log);
}
