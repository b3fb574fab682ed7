// What a killed run left, worked through at the next start before the window
// offers anything, and again before an install begins. Each install in the
// journal is judged by its own lines alone: one that had not reached its
// version record (or was being rolled back) is undone (for each path exactly
// the aside it noted last goes back, new files and folders are removed), one
// that had reached it is finished (its kept-aside files removed), and the
// temporaries the journal names go. Paths are compared in the form the file
// system gives them (win/final_path.h), so that a start through a short name,
// another drive letter or a share settles the same journal. Only paths inside
// `installation` (the client's installation folder) are ever touched, and of
// those only files of the updater's own temporary names are removed or renamed
// unless the journal says the install made them; every other line is refused
// and logged. An install whose commit is proven (its committed line, or its
// record's bytes in place inside the installation) is finished as far as its
// lines may be acted on, and settled; one that is to be undone is left whole
// while any of its lines is refused. Nothing is done at all while a line of
// the journal cannot be read: that line may be the one that decides. The
// running updater's own image is never put back over. Once every install in
// the journal is settled it goes, or keeps only its temporaries (those still
// there, and the refused ones).
// UI thread before any job, or the job's thread.
#pragma once

#include <string>
#include <vector>

namespace orv::job {

// The client's installation folder (`appDir` + "..\") in its final form with
// its trailing backslash, so that the journal names plain paths in one
// spelling. Resolved once per `appDir` in a process: later calls give the
// first answer.
std::wstring InstallationFolderOf(const std::wstring& appDir);

struct JournalSettling {
  // What was done and left alone, a line each, for the diagnostic log.
  std::vector<std::wstring> report;
  // A path of an install that is neither finished nor undone (a file that
  // could not be put back or removed, or a line refused), or the journal's
  // own path when some of its lines cannot be read; empty when none.
  std::wstring unsettled;
};

// Works through the journal: every install, and with `temporariesToo` the
// temporaries it names (not while this process may hold some of its own).
JournalSettling SettleJournal(const std::wstring& installation, bool temporariesToo);

// `install` (an install of this process) is left alone by SettleJournal from
// now on in this process: another process makes its commit once this one has
// ended (the updater's own executable, which cannot be replaced while it runs).
void LeaveInstallToAnotherProcess(const std::wstring& install);

// The same at the start, with the temporaries: the report alone.
std::vector<std::wstring> RecoverInterruptedInstall(const std::wstring& installation);

// Notes in the journal that `install` is settled, and removes the journal when
// every install in it is and none of its temporaries lies outside the
// installation (the folder above the journal's).
void NoteInstallSettled(const std::wstring& install);

// Removes the files of the updater's temporary names from its own folder
// `appDir` and its language folder: an updater that replaced itself leaves
// its old executable there, kept aside, since a running image cannot be
// removed. Only once the journal is gone, since until then such a file may be
// one the journal puts back. A line for the diagnostic log per file removed.
std::vector<std::wstring> RemoveUpdaterLeftovers(const std::wstring& appDir);

}  // namespace orv::job
