// The desktop's own dialogs and the shell, as the update job uses them.
#pragma once

#include <string>

namespace orv::win {

// A Yes/No question with the question icon and no owner window; true for Yes.
// Blocks the calling thread until answered.
bool AskYesNo(const std::wstring& text, const std::wstring& caption);

// A message with the warning icon, an OK button and no owner window. Blocks
// the calling thread until it is closed.
void ShowWarning(const std::wstring& text, const std::wstring& caption);

// Starts a program through the shell with the verb "open", no parameters, no
// working folder, shown normally, with no error box of the shell's own.
// Empty when it started; otherwise the system's description of why not.
std::wstring OpenWithShell(const std::wstring& path);

}  // namespace orv::win
