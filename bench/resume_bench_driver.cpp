// The hands of bench/resume_bench: one press of "更新" in the real updater.
//
//   resume_bench_driver <Orv_Update.exe> <timeout s>
//       Starts the updater, waits for its start-up check, presses "更新" and
//       follows the status lines in the updater's diagnostic log (never the
//       window's log control: see job_bench_driver) until the job ends, answers
//       No to the closing question, and closes the window.
//
// Output: "outcome installed" or "outcome failed" and the job's last status
// line. Exit status 0 when the job ended either way, 1 when it did not.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "app/window_messages.h"
#include "base/utf.h"
#include "remote/child_process.h"
#include "remote/updater_window.h"
#include "win/whole_file.h"

namespace {

using orv::remote::ChildProcess;
using orv::remote::UpdaterWindow;

constexpr wchar_t kSuccessLine[] = L"升级成功，请重新运行程序！";
constexpr wchar_t kCurrentVersionPrefix[] = L"当前版本为：";

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsFailure(const std::wstring& line) {
  return EndsWith(line, L"失败，请检查网络！") || EndsWith(line, L"更新失败！") || line == L"下载升级文件失败！" ||
         line == L"升级中止!" || line == L"退出沃柯Orv主程序失败，请手动退出!";
}

// The status lines of the diagnostic log (its own "[...]" events left out).
std::vector<std::wstring> StatusLines(const std::wstring& folder) {
  std::vector<std::wstring> lines;
  const std::optional<std::string> bytes = orv::win::ReadWholeFile(folder + L"Orv_Update.log");
  const std::optional<std::wstring> text = bytes ? orv::DecodeUtf8(*bytes) : std::nullopt;
  if (!text) return lines;
  for (size_t start = 0; start < text->size();) {
    size_t end = text->find(L"\r\n", start);
    if (end == std::wstring::npos) break;  // the last line may still be written
    // "2026-01-02 03:04:05.678 text"
    if (end - start > 24 && (*text)[start + 24] != L'[') lines.push_back(text->substr(start + 24, end - start - 24));
    start = end + 2;
  }
  return lines;
}

int Fail(const std::wstring& what) {
  std::fwprintf(stderr, L"resume_bench_driver: %ls\n", what.c_str());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return Fail(L"usage: resume_bench_driver <Orv_Update.exe> <timeout s>");
  const std::wstring updater = argv[1];
  const DWORD timeoutMs = static_cast<DWORD>(_wtoi(argv[2])) * 1000;
  const std::wstring folder = updater.substr(0, updater.find_last_of(L"\\/") + 1);
  ChildProcess process(updater);
  if (!process.Started()) return Fail(L"cannot start " + updater);
  const HWND handle = orv::remote::WaitForTopLevelWindow(orv::remote::kUpdateWindowClass, process.Id(), 60000);
  if (handle == nullptr) return Fail(L"no updater window");
  const UpdaterWindow window(handle, process.Id());

  const ULONGLONG start = ::GetTickCount64();
  size_t checked = 0;
  while (checked == 0 && ::GetTickCount64() - start < 60000) {
    const std::vector<std::wstring> lines = StatusLines(folder);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(kCurrentVersionPrefix, 0) == 0) checked = i + 1;
    }
    if (checked == 0) ::Sleep(20);
  }
  if (checked == 0) return Fail(L"the start-up check did not end");
  ::Sleep(300);
  const size_t before = StatusLines(folder).size();
  if (!window.ClickControl(orv::app::kStartButtonId)) return Fail(L"no Update button");

  std::wstring outcome;
  std::wstring last;
  while (outcome.empty() && ::GetTickCount64() - start < timeoutMs) {
    const std::vector<std::wstring> lines = StatusLines(folder);
    for (size_t i = before; i < lines.size() && outcome.empty(); ++i) {
      last = lines[i];
      if (last == kSuccessLine) outcome = L"installed";
      if (IsFailure(last)) outcome = L"failed";
    }
    if (outcome.empty()) ::Sleep(50);
  }
  if (outcome.empty()) return Fail(L"the job did not end; last status line: " + last);
  if (outcome == L"installed") window.AnswerQuestion(false, 10000);
  ::Sleep(300);
  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  process.WaitForExit(30000);
  std::printf("outcome %ls\nlast_status %s\n", outcome.c_str(), orv::EncodeUtf8(last).c_str());
  return 0;
}
