#include "app/held_guard_notice.h"

#include <windows.h>

#include "app/application.h"
#include "app/update_window.h"
#include "client/language_choice.h"
#include "i18n/language_file.h"
#include "i18n/message_catalogue.h"
#include "manifest/entry_rules.h"
#include "win/diagnostic_log.h"
#include "win/user_interaction.h"

namespace orv::app {
namespace {

// An updater that has just taken the name may not have made its window yet.
constexpr ULONGLONG kWindowWaitMs = 3000;

HWND WaitForUpdateWindow() {
  const ULONGLONG deadline = ::GetTickCount64() + kWindowWaitMs;
  for (;;) {
    if (const HWND window = ::FindWindowW(kUpdateWindowClassName, nullptr)) return window;
    if (::GetTickCount64() >= deadline) return nullptr;
    ::Sleep(100);
  }
}

}  // namespace

void ReportHeldGuard(const std::wstring& appDir, const std::wstring& held) {
  win::SetDiagnosticLog(appDir + L"Orv_Update.log");
  const HWND window = WaitForUpdateWindow();
  if (window != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    win::LogEvent(L"[start] another updater runs (" + held + L"; its window belongs to process " +
                  std::to_wstring(owner) + L"): this start ends");
    win::CloseDiagnosticLog();
    return;
  }
  win::LogEvent(L"[start] " + held + L", but no update window is there: another program may hold the name; "
                L"this start tells the user and ends");
  win::CloseDiagnosticLog();
  const std::wstring languageFile = client::ChooseLanguageFile(client::ReadLanguageName(appDir));
  const i18n::LanguageFile file =
      i18n::LanguageFile::Load(appDir + std::wstring(manifest::kUpdaterLanguageFolder) + languageFile);
  const i18n::MessageCatalogue messages = i18n::LoadMessageCatalogue(file);
  win::ShowWarning(messages.Pslinstanceheld, i18n::ReadApplicationTitle(file, kApplicationTitle));
}

}  // namespace orv::app
