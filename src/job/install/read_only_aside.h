// Installed files may be read-only (copied from a disc, or so marked by some
// tool). Renaming one aside is allowed where replacing or removing it is not,
// so the install keeps it aside with its attribute: putting it back, at once
// or by the next start's recovery, gives the file back as it was, and the new
// file in its place is the release's without it. Only a kept-aside copy that
// goes loses the attribute, just before it is removed.
#pragma once

#include <string>

namespace orv::job {

// Removes a kept-aside copy, read-only or not. On failure the attribute is as
// it was and GetLastError tells why.
bool RemoveKeptAside(const std::wstring& aside);

}  // namespace orv::job
