// The last step of the updater's own update, which the running updater cannot
// take: Windows renames a running image but neither removes nor replaces it,
// so no rename puts a new executable at the running one's name, and renaming
// the running one aside first leaves a moment with no Orv_Update.exe at all.
// The running updater therefore never moves its executable. It writes the new
// one whole beside it, notes it in the journal as the record of its install
// (the language files are placed by then), and starts a copy of itself that
// waits until it has ended, takes the single-instance guard so that no other
// updater starts meanwhile, and renames the new executable over the old one:
// one rename that replaces a file nobody runs, the commit. A kill or a lost
// machine at any moment leaves the old executable or the new one at the name,
// and the journal tells the next start which (an install whose record is not
// in place is undone, its language files put back). The copy is a temporary
// of the journal's and goes at the next start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::job {

// The command line of the finishing copy: this argument and the value of the
// handle it inherits of the updater it waits for.
inline constexpr std::wstring_view kFinishSelfUpdateArgument = L"--finish-self-update";

// The handle value a finishing copy's command line names; nullopt for any other command line.
std::optional<std::uintptr_t> FinishSelfUpdateRequest(std::wstring_view arguments);

// Starts `finisher` (a copy of the running updater beside it) as the
// finishing copy of this process. False, with `error`, when it cannot be started.
bool StartSelfUpdateFinisher(const std::wstring& finisher, std::wstring& error);

// Renames the new executable of every install the journal holds unsettled
// whose record is to go in `updaterFolder` (with its trailing separator) into
// place, where a temporary the journal names holds the record's bytes, then
// settles the journal. Only once no updater runs from `updaterFolder`: the
// caller holds the single-instance guard. Nothing is done while a line of the
// journal cannot be read. A line for the diagnostic log per step.
std::vector<std::wstring> FinishSelfUpdate(const std::wstring& updaterFolder, const std::wstring& installation);

}  // namespace orv::job
