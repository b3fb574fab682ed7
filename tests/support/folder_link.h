// Links in the test prefix, made as a user of the machine would make them:
// a junction where Windows makes one, otherwise (Wine) a Unix symbolic link,
// which Wine shows as a reparse point by its name. The Unix forms run as Unix
// processes, outside anything a Windows handle can refuse.
#pragma once

#include <string>

namespace orv::test {

// A link at `link` to the folder `target`. False when none can be made.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target);
// The folder `folder` renamed to `aside` and a link to `target` put in its
// place, in one Unix command (Wine only). False when it was not done.
bool SwapFolderForLink(const std::wstring& folder, const std::wstring& aside, const std::wstring& target);

}  // namespace orv::test
