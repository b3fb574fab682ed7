// The hands and the stopwatch of bench/job_bench: starts the real updater (or
// the reference window program), drives its window from outside as a person
// would and times what it sees, with QueryPerformanceCounter.
//
//   job_bench_driver job <Orv_Update.exe> <files expected> <timeout s>
//       One whole update: waits for the start-up check, presses "更新", follows
//       the status log to the success line, times the final question, answers
//       it with No, reads the updater's peak working set, lets the window go
//       idle and closes it.
//   job_bench_driver startup <rounds> <Orv_Update.exe> <reference.exe> <reference window class>
//       Start-up to a visible window and the closing of the idle window, the
//       updater and the reference program in turn, started the same way.
//
// Output: "key value" lines (job), or one line per program and round (startup).
// Exit status 0 when everything came as expected.
//
// While a job runs the driver asks the window for its log's text length only,
// a message that carries no data. Under Wine 8 a cross-process EM_GETLINE can
// end the updater's UI thread ("wine client error: partial write"), and a
// WM_GETTEXT answer grows with the log; what the lines say is read afterwards
// from the updater's diagnostic log (Orv_Update.log), which also gives the
// stages' times by the updater's own clock.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_clock.h"
#include "app/window_messages.h"
#include "base/utf.h"
#include "remote/child_process.h"
#include "remote/updater_window.h"
#include "win/whole_file.h"

namespace {

using orv::remote::ChildProcess;
using orv::remote::UpdaterWindow;

constexpr wchar_t kSuccessLine[] = L"升级成功，请重新运行程序！";
constexpr wchar_t kFinalQuestion[] = L"升级完毕，是否启动沃柯Orv？";
constexpr wchar_t kCurrentVersionPrefix[] = L"当前版本为：";
constexpr wchar_t kSelectStage[] = L"正在检测升级文件信息！";
constexpr wchar_t kDownloadStage[] = L"正在下载升级文件！";
constexpr wchar_t kDownloadingPrefix[] = L"正在下载";
constexpr wchar_t kInstallStage[] = L"正在更新文件！";
constexpr wchar_t kFileInstalledSuffix[] = L"更新完毕！";
constexpr wchar_t kAllInstalled[] = L"全部文件更新完毕！";
// How long a window is left alone before it counts as idle.
constexpr DWORD kIdleMs = 300;
// Polling intervals: windows appearing and going, and the status log. The log
// is read every 10 ms: each reading is a message to the updater's UI thread and
// a walk over the top-level windows, both through Wine's one window server,
// which the job under measurement needs too; closer readings cost the job more
// than they add to the figures (the question is timed to 0.2 s).
constexpr DWORD kWindowPollMs = 1;
constexpr DWORD kLogPollMs = 10;
// How long the status log may stand still before the job counts as stalled.
constexpr double kStallSeconds = 600;

using orv::bench::Now;

int Fail(const std::wstring& what) {
  std::fwprintf(stderr, L"job_bench_driver: %ls\n", what.c_str());
  return 1;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The lines that end a check without success.
bool IsFailure(const std::wstring& line) {
  return EndsWith(line, L"失败，请检查网络！") || EndsWith(line, L"更新失败！") || line == L"下载升级文件失败！" ||
         line == L"升级中止!" || line == L"退出沃柯Orv主程序失败，请手动退出!";
}

// A visible top-level window of `className` of the process, polled closely; null on timeout.
HWND WaitForVisibleWindow(const wchar_t* className, DWORD processId, double timeoutSeconds) {
  const double deadline = Now() + timeoutSeconds;
  for (;;) {
    for (HWND window : orv::remote::FindTopLevelWindows(className, processId)) {
      if (::IsWindowVisible(window)) return window;
    }
    if (Now() >= deadline) return nullptr;
    ::Sleep(kWindowPollMs);
  }
}

struct MemoryFigures {
  unsigned long long peakWorkingSet = 0;
  unsigned long long peakPagefile = 0;
};

MemoryFigures ReadMemory(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (process == nullptr || !::GetProcessMemoryInfo(process, &counters, sizeof counters)) return {};
  return {counters.PeakWorkingSetSize, counters.PeakPagefileUsage};
}

// Posts WM_CLOSE and times the window's end and the process's end.
struct Closing {
  double windowSeconds = -1;
  double exitSeconds = -1;
};

Closing CloseAndTime(HWND window, HANDLE process, double timeoutSeconds) {
  Closing closing;
  const double start = Now();
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  while (Now() - start < timeoutSeconds) {
    if (closing.windowSeconds < 0 && !::IsWindow(window)) closing.windowSeconds = Now() - start;
    if (::WaitForSingleObject(process, kWindowPollMs) == WAIT_OBJECT_0) {
      closing.exitSeconds = Now() - start;
      if (closing.windowSeconds < 0) closing.windowSeconds = closing.exitSeconds;
      break;
    }
  }
  return closing;
}

// The status log's text length; -1 when the window does not answer within 10 s.
LRESULT TextLength(HWND edit) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length)) return -1;
  return static_cast<LRESULT>(length);
}

// The visible question box of the process, if there is one.
HWND QuestionBox(DWORD processId) {
  for (HWND candidate : orv::remote::FindTopLevelWindows(L"#32770", processId)) {
    if (::IsWindowVisible(candidate)) return candidate;
  }
  return nullptr;
}

// A line of the updater's diagnostic log, with the time the updater wrote it
// in seconds of the day.
struct LoggedLine {
  double at;
  std::wstring text;
};

// The diagnostic log, its older part (past the size cap) first.
std::vector<LoggedLine> ReadDiagnosticLog(const std::wstring& folder) {
  std::vector<LoggedLine> lines;
  for (const wchar_t* name : {L"Orv_Update.old.log", L"Orv_Update.log"}) {
    const std::optional<std::string> bytes = orv::win::ReadWholeFile(folder + name);
    if (!bytes) continue;
    const std::optional<std::wstring> text = orv::DecodeUtf8(*bytes);
    if (!text) continue;
    size_t start = 0;
    while (start < text->size()) {
      size_t end = text->find(L"\r\n", start);
      if (end == std::wstring::npos) end = text->size();
      const std::wstring line = text->substr(start, end - start);
      start = end + 2;
      // "2026-01-02 03:04:05.678 text"
      unsigned hour = 0, minute = 0, second = 0, milli = 0;
      if (line.size() < 24 || std::swscanf(line.c_str() + 11, L"%2u:%2u:%2u.%3u", &hour, &minute, &second, &milli) != 4) {
        continue;
      }
      lines.push_back({hour * 3600.0 + minute * 60.0 + second + milli / 1000.0, line.substr(24)});
    }
  }
  return lines;
}

// The stages of a job as its status lines show them.
enum Stage { kSelecting, kDownloading, kInstalling, kFinishing, kSucceeded, kStageCount };

// What the diagnostic log says of the job begun by the press: the lines after
// the last "正在检测升级文件信息！" (the start-up check does not write it).
struct JobLog {
  double at[kStageCount];
  int installedFiles = 0;
  std::wstring lastStatus;
  // When each file's line came: "正在下载<name>！" as its download begins,
  // "<name>更新完毕！" once it is installed.
  std::vector<double> fileDownloads;
  std::vector<double> fileInstalls;
};

// Milliseconds a file over the first and over the last tenth of `marks`
// (one a file): a stage that grows faster than its files shows it here.
std::pair<double, double> FirstAndLastTenth(const std::vector<double>& marks) {
  if (marks.size() < 2) return {-1, -1};
  const size_t tenth = std::max<size_t>(1, marks.size() / 10);
  const size_t last = marks.size() - 1;
  return {(marks[tenth] - marks[0]) * 1000 / tenth, (marks[last] - marks[last - tenth]) * 1000 / tenth};
}

JobLog ReadJobLog(const std::wstring& folder) {
  JobLog log;
  for (double& at : log.at) at = -1;
  const std::vector<LoggedLine> lines = ReadDiagnosticLog(folder);
  size_t from = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text == kSelectStage) from = i;
  }
  double dayOffset = 0;
  for (size_t i = from; i < lines.size(); ++i) {
    // Past midnight. Lines of the transfer threads may come a moment out of
    // order, so only a drop of half a day or more counts.
    if (i > from && lines[i - 1].at - lines[i].at > 43200) dayOffset += 86400;
    const std::wstring& text = lines[i].text;
    if (text.rfind(L"[", 0) == 0) continue;  // the diagnostic log's own events
    const double at = lines[i].at + dayOffset;
    log.lastStatus = text;
    const Stage stage = text == kSelectStage     ? kSelecting
                        : text == kDownloadStage ? kDownloading
                        : text == kInstallStage  ? kInstalling
                        : text == kAllInstalled  ? kFinishing
                        : text == kSuccessLine   ? kSucceeded
                                                 : kStageCount;
    if (stage != kStageCount && log.at[stage] < 0) log.at[stage] = at;
    if (text != kAllInstalled && EndsWith(text, kFileInstalledSuffix)) {
      ++log.installedFiles;
      log.fileInstalls.push_back(at);
    }
    if (text != kDownloadStage && StartsWith(text, kDownloadingPrefix)) log.fileDownloads.push_back(at);
  }
  return log;
}

void PrintLogTail(const std::wstring& folder) {
  const std::vector<LoggedLine> lines = ReadDiagnosticLog(folder);
  const size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
  for (size_t i = from; i < lines.size(); ++i) std::fwprintf(stderr, L"  log: %ls\n", lines[i].text.c_str());
}

int Job(const std::wstring& updater, int expectedFiles, double timeoutSeconds) {
  const std::wstring folder = updater.substr(0, updater.find_last_of(L"\\/") + 1);
  const double launched = Now();
  ChildProcess process(updater);
  if (!process.Started()) return Fail(L"cannot start " + updater);
  const orv::win::KernelHandle query(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, process.Id()));
  const HWND handle = WaitForVisibleWindow(orv::remote::kUpdateWindowClass, process.Id(), 60);
  if (handle == nullptr) return Fail(L"no updater window");
  const double shown = Now();
  const UpdaterWindow window(handle, process.Id());

  // The start-up check ends with the installed version's line; its log is short.
  bool checked = false;
  while (!checked && Now() - shown < 120) {
    for (const std::wstring& line : window.LogLines()) {
      if (IsFailure(line)) {
        PrintLogTail(folder);
        return Fail(L"the start-up check failed");
      }
      checked = checked || StartsWith(line, kCurrentVersionPrefix);
    }
    if (!checked) ::Sleep(5);
  }
  if (!checked) return Fail(L"the start-up check did not end");
  const double checkEnded = Now();
  ::Sleep(kIdleMs);

  // The success line is the last line before the final question: the job
  // appends it, waits until the window has taken it, then asks. So it came
  // with the last change of the text length before the box.
  const HWND edit = orv::remote::FindChildWindow(handle, L"Edit");
  LRESULT length = TextLength(edit);
  double lastChange = -1;
  LRESULT lastGrowth = 0;
  const double pressed = Now();
  if (!window.ClickControl(orv::app::kStartButtonId)) return Fail(L"no Update button");
  HWND box = nullptr;
  double asked = -1;
  for (;;) {
    const LRESULT now = TextLength(edit);
    const double at = Now();
    if (now < 0 || !::IsWindow(handle)) {
      PrintLogTail(folder);
      return Fail(L"the updater's window went away or stopped answering during the job");
    }
    if (now != length) {
      lastGrowth = now - length;
      length = now;
      lastChange = at;
    }
    box = QuestionBox(process.Id());
    if (box != nullptr) {
      asked = Now();
      // The success line may have come between the reading above and the box:
      // then it counts from now, a reading late at most.
      const LRESULT last = TextLength(edit);
      if (last > length) {
        lastGrowth = last - length;
        length = last;
        lastChange = asked;
      }
      break;
    }
    // A large file shows one line for its whole transfer: minutes without a change are no stall.
    if (at - pressed > timeoutSeconds || (lastChange > 0 && at - lastChange > kStallSeconds)) {
      PrintLogTail(folder);
      return Fail(L"no final question: the job failed or stalled");
    }
    ::Sleep(kLogPollMs);
  }
  const MemoryFigures memory = ReadMemory(query.Get());
  const std::wstring question = window.AnswerQuestion(false, 5000);
  if (question != kFinalQuestion) return Fail(L"an unexpected question: " + question);

  const JobLog log = ReadJobLog(folder);
  // The last growth ended with "\r\n" and the success line. A job that stores
  // its record within one reading of the log adds the line before it in the
  // same growth ("全部文件更新完毕！"); the diagnostic log says which line came last.
  const LRESULT successGrowth = static_cast<LRESULT>(std::wstring(kSuccessLine).size()) + 2;
  if (log.lastStatus != kSuccessLine || lastGrowth < successGrowth) {
    PrintLogTail(folder);
    return Fail(L"the last status line before the question is not the success line (the log grew by " +
                std::to_wstring(lastGrowth) + L" characters last)");
  }
  if (log.installedFiles != expectedFiles) {
    return Fail(L"installed " + std::to_wstring(log.installedFiles) + L" files, expected " +
                std::to_wstring(expectedFiles));
  }
  for (const double at : log.at) {
    if (at < 0) return Fail(L"a stage line is missing from the diagnostic log");
  }

  ::Sleep(kIdleMs);
  const Closing closing = CloseAndTime(handle, query.Get(), 30);
  if (closing.exitSeconds < 0) return Fail(L"the updater did not end after WM_CLOSE");

  const double jobSeconds = lastChange - pressed;
  std::printf("window_seconds %.6f\n", shown - launched);
  std::printf("check_seconds %.6f\n", checkEnded - shown);
  std::printf("job_seconds %.6f\n", jobSeconds);
  // The stages by the updater's own clock (its diagnostic log, to the
  // millisecond). Selecting begins with the press: it is what the later
  // stages leave of the whole.
  std::printf("select_seconds %.6f\n", jobSeconds - (log.at[kSucceeded] - log.at[kDownloading]));
  std::printf("download_seconds %.6f\n", log.at[kInstalling] - log.at[kDownloading]);
  std::printf("install_seconds %.6f\n", log.at[kFinishing] - log.at[kInstalling]);
  std::printf("finish_seconds %.6f\n", log.at[kSucceeded] - log.at[kFinishing]);
  const auto [downloadFirst, downloadLast] = FirstAndLastTenth(log.fileDownloads);
  const auto [installFirst, installLast] = FirstAndLastTenth(log.fileInstalls);
  std::printf("download_first_tenth_ms %.3f\ndownload_last_tenth_ms %.3f\n", downloadFirst, downloadLast);
  std::printf("install_first_tenth_ms %.3f\ninstall_last_tenth_ms %.3f\n", installFirst, installLast);
  std::printf("question_seconds %.6f\n", asked - lastChange);
  std::printf("peak_working_set %llu\npeak_pagefile %llu\n", memory.peakWorkingSet, memory.peakPagefile);
  std::printf("close_window_seconds %.6f\nclose_exit_seconds %.6f\n", closing.windowSeconds, closing.exitSeconds);
  std::printf("installed_files %d\n", log.installedFiles);
  return 0;
}

// One start of a program to its visible window, then, once idle, its closing.
bool StartAndClose(const std::wstring& program, const wchar_t* className, bool isUpdater, const char* label, int round) {
  const double launched = Now();
  ChildProcess process(program);
  if (!process.Started()) return Fail(L"cannot start " + program) == 0;
  const orv::win::KernelHandle query(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, process.Id()));
  const HWND handle = WaitForVisibleWindow(className, process.Id(), 60);
  if (handle == nullptr) return Fail(L"no window of " + program) == 0;
  const double shown = Now() - launched;

  if (isUpdater) {
    // Idle: the start-up check has written its lines and the log has stopped growing.
    const UpdaterWindow window(handle, process.Id());
    size_t lines = 0;
    double stableSince = Now();
    while (Now() - stableSince < kIdleMs / 1000.0 || lines < 2) {
      const size_t now = window.LogLines().size();
      if (now != lines) {
        lines = now;
        stableSince = Now();
      }
      if (Now() - launched > 60) return Fail(L"the start-up check did not end") == 0;
      ::Sleep(10);
    }
  } else {
    ::Sleep(kIdleMs);
  }
  const MemoryFigures memory = ReadMemory(query.Get());
  const Closing closing = CloseAndTime(handle, query.Get(), 30);
  if (closing.exitSeconds < 0) return Fail(L"no end after WM_CLOSE: " + program) == 0;
  std::printf("round %d %s start %.6f close_window %.6f close_exit %.6f peak_working_set %llu\n", round, label, shown,
              closing.windowSeconds, closing.exitSeconds, memory.peakWorkingSet);
  std::fflush(stdout);
  return true;
}

int Startup(int rounds, const std::wstring& updater, const std::wstring& reference, const std::wstring& referenceClass) {
  for (int round = 1; round <= rounds; ++round) {
    // In turn, the first one changing each round, so that neither always comes first.
    for (int turn = 0; turn < 2; ++turn) {
      const bool updaterNow = (turn == 0) == (round % 2 == 1);
      const bool ok = updaterNow ? StartAndClose(updater, orv::remote::kUpdateWindowClass, true, "updater", round)
                                 : StartAndClose(reference, referenceClass.c_str(), false, "reference", round);
      if (!ok) return 1;
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"job" && argc == 5) return Job(argv[2], _wtoi(argv[3]), _wtof(argv[4]));
  if (mode == L"startup" && argc == 6) return Startup(_wtoi(argv[2]), argv[3], argv[4], argv[5]);
  return Fail(
      L"usage: job_bench_driver job <Orv_Update.exe> <files expected> <timeout s>\n"
      L"       job_bench_driver startup <rounds> <Orv_Update.exe> <reference.exe> <reference window class>");
}
