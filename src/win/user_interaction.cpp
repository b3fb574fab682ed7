#include "win/user_interaction.h"

#include <windows.h>
#include <shellapi.h>

namespace orv::win {

bool AskYesNoWarning(const std::wstring& text, const std::wstring& caption) {
  return ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

void ShowWarning(const std::wstring& text, const std::wstring& caption) {
  ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

void OpenWithShell(const std::wstring& path) {
  ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOW);
}

}  // namespace orv::win
