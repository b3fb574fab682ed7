#include "app/self_update_finisher.h"

#include <windows.h>

#include "app/single_instance.h"
#include "job/install/install_recovery.h"
#include "job/self_update_finish.h"
#include "win/diagnostic_log.h"
#include "win/elevated_start.h"
#include "win/file_operations.h"
#include "win/handle.h"
#include "win/reparse_check.h"
#include "win/temp_journal.h"

namespace orv::app {
namespace {

// How long the guard may stay taken once the updater has ended (an elevated
// updater's parent still starting the client).
constexpr ULONGLONG kGuardWaitMs = 60000;
constexpr DWORD kGuardPollMs = 50;
// While the updater runs: the handle wakes the wait as it ends, should the
// handle not, the guard is looked at this often.
constexpr DWORD kUpdaterPollMs = 1000;

}  // namespace

int RunSelfUpdateFinisher(const std::wstring& mutexName, std::uintptr_t updater) {
  const std::wstring appDir = win::ExecutableFolder();
  win::SetDiagnosticLog(appDir + L"Orv_Update.log");
  win::SetTempJournal(appDir + L"Orv_Update.journal");
  // Said at once: a finisher whose updater ended while starting it may never come to run at all.
  win::LogEvent(L"[self-update] finisher " + std::to_wstring(::GetCurrentProcessId()) + L" runs");
  // Only a process handle is waited on (and closed): a value typed by hand may
  // name anything or nothing. The handle only wakes the wait early: the
  // updater holds the guard as long as it runs, so the guard coming free is
  // what says it has ended.
  const HANDLE given = reinterpret_cast<HANDLE>(updater);
  const win::KernelHandle process(::GetProcessId(given) != 0 ? given : nullptr);
  ULONGLONG endedAt = process ? 0 : ::GetTickCount64();
  for (;;) {
    if (endedAt == 0 && ::WaitForSingleObject(process.Get(), kUpdaterPollMs) != WAIT_TIMEOUT) {
      endedAt = ::GetTickCount64();
    } else if (endedAt != 0) {
      ::Sleep(kGuardPollMs);
    }
    const SingleInstanceGuard guard(mutexName);
    if (!guard.AnotherInstanceRuns()) {
      const std::wstring installation = job::InstallationFolderOf(appDir);
      if (win::RunsElevated()) win::RefuseReparsePointsBelow(installation);
      for (const std::wstring& line : job::FinishSelfUpdate(appDir, installation)) win::LogEvent(line);
      win::CloseDiagnosticLog();
      return 0;
    }
    if (endedAt != 0 && ::GetTickCount64() - endedAt > kGuardWaitMs) break;
  }
  win::LogEvent(L"[self-update] another updater runs still: the new updater is not put in place, the next start "
                L"undoes its update");
  win::CloseDiagnosticLog();
  return 1;
}

}  // namespace orv::app
