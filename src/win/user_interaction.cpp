#include "win/user_interaction.h"

#include <windows.h>
#include <shellapi.h>

#include "win/system_error.h"

namespace orv::win {

bool AskYesNo(const std::wstring& text, const std::wstring& caption) {
  return ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void ShowWarning(const std::wstring& text, const std::wstring& caption) {
  ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

std::wstring OpenWithShell(const std::wstring& path) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = path.c_str();
  info.nShow = SW_SHOW;
  if (::ShellExecuteExW(&info)) return {};
  const DWORD code = ::GetLastError();
  return code != ERROR_SUCCESS ? DescribeSystemError(code)
                               : L"the shell gave " + std::to_wstring(reinterpret_cast<INT_PTR>(info.hInstApp));
}

}  // namespace orv::win
