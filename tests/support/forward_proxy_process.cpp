/*
 * Runs a Python proxy script as a child process and talks to it through two files in a temporary
 * folder and raw HTTP requests on loopback. The constructor launches the script and polls for its
 * port file; the port it finds marks the object as running, while a failure leaves the port at 0
 * and a reason in error_. Control requests clear the log or shut the proxy down, and the log is
 * read straight from the file. The destructor asks for a shutdown and waits a limited time for the
 * port to fall silent.
 */
#include "support/forward_proxy_process.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "base/utf.h"
#include "remote/child_process.h"
#include "support/program_folder.h"
#include "support/python_helpers.h"
#include "support/update_server_process.h"

namespace orv::test {
namespace {

constexpr DWORD kStartTimeoutMs = 15000;
constexpr DWORD kStopTimeoutMs = 5000;
// Handed to the script as --stop-after, so a proxy that never receives a shutdown request still
// ends.
constexpr int kLifetimeSeconds = 1200;


// True only for status 200; any other status counts as a refusal.
bool Control(unsigned short port, std::string_view name) {
  const std::string request = "POST /__control/" + std::string(name) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  return HttpStatusOf(RawHttpExchange(port, request)) == 200;
}

}  // namespace

ForwardProxyProcess::ForwardProxyProcess() {
  const std::wstring script = ProgramFolder() + L"update_server\\forward_proxy.py";
  const std::wstring portFile = work_ / L"port";
  if (!FileExists(script)) {
    error_ = L"no proxy script at " + script;
    return;
  }
  const auto unixScript = UnixPathOf(script);
  const auto unixPortFile = UnixPathOf(portFile);
  const auto unixLog = UnixPathOf(work_ / L"requests.log");
  if (!unixScript || !unixPortFile || !unixLog) {
    error_ = L"cannot name the proxy's files as Unix paths";
    return;
  }
  // Without a DOS name, as happens outside Wine, the application name stays null and
  // CreateProcessW looks for "python" on its search path.
  const std::optional<std::wstring> python = DosPathOf(PythonUnixPath());
  std::wstring commandLine = remote::QuoteArgument(python ? *python : L"python") + L" " +
                             remote::QuoteArgument(*unixScript) + L" --port-file " +
                             remote::QuoteArgument(*unixPortFile) + L" --log " + remote::QuoteArgument(*unixLog) +
                             L" --stop-after " + std::to_wstring(kLifetimeSeconds);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!::CreateProcessW(python ? python->c_str() : nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    error_ = L"cannot start " + commandLine + L": error " + std::to_wstring(::GetLastError());
    return;
  }
  // Wine gives no handles for a Unix program; elsewhere they are not needed.
  if (info.hProcess) ::CloseHandle(info.hProcess);
  if (info.hThread) ::CloseHandle(info.hThread);

  // A started process is not ready yet: the port is known only once the script has written it, so
  // the file is polled until the deadline.
  const ULONGLONG deadline = ::GetTickCount64() + kStartTimeoutMs;
  while (::GetTickCount64() < deadline) {
    if (const auto port = ReadPortFile(portFile)) {
      port_ = *port;
      return;
    }
    ::Sleep(20);
  }
  error_ = L"the proxy gave no port: " + commandLine;
}

ForwardProxyProcess::~ForwardProxyProcess() {
  // With no port there is nowhere to send a shutdown request.
  if (!port_) return;
  // The members are destroyed after this body, so the port file's folder object still exists while
  // the proxy shuts down.
  Control(port_, "shutdown");
  // Gone once its port refuses connections.
  const ULONGLONG deadline = ::GetTickCount64() + kStopTimeoutMs;
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  while (::GetTickCount64() < deadline && !RawHttpExchange(port_, ping, 1000).empty()) ::Sleep(20);
}

std::wstring ForwardProxyProcess::UrlOf(const std::wstring& path) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + path;
}

// The proxy is asked to clear its own log; the file is not touched from here.
bool ForwardProxyProcess::ClearLog() const { return port_ && Control(port_, "clear-log"); }

std::vector<ProxyLogEntry> ForwardProxyProcess::ReadLog() const {
  std::vector<ProxyLogEntry> entries;
  const std::string text = ReadFileBytes(work_ / L"requests.log");
  size_t start = 0;
  // Only lines ended by a newline are taken, so one still being written waits for a later read:
  // "GET\t/a\nPO" gives one entry.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string_view line = std::string_view(text).substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    entries.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return entries;
}

// Reads at least once, even with a timeout of 0, and at the deadline returns what there is, so
// callers must check the size themselves.
std::vector<ProxyLogEntry> ForwardProxyProcess::WaitForLog(size_t count, DWORD timeoutMs) const {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    std::vector<ProxyLogEntry> entries = ReadLog();
    if (entries.size() >= count || ::GetTickCount64() >= deadline) return entries;
    ::Sleep(20);
  }
}

}  // namespace orv::test
