/*
 * Runs the Python update server as a child process and steers it over HTTP. The constructor starts
 * it and polls a port file in the work folder; a port other than 0 is what marks the server as
 * running. SetFault, SetLink and the Clear methods go through Control, which sends one POST by
 * RawHttpExchange and takes status 200 alone as success. Requests come back to the test by another
 * way: the server writes a log file, which ReadLog parses and WaitForLog polls.
 */
#include "support/update_server_process.h"

#include "remote/child_process.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/utf.h"
#include "support/program_folder.h"
#include "support/python_helpers.h"

namespace orv::test {
namespace {

constexpr DWORD kStartTimeoutMs = 15000;
constexpr DWORD kStopTimeoutMs = 5000;
// Ends an orphaned server some time after the longest test program may run.
constexpr int kServerLifetimeSeconds = 1200;

// The empty value is INVALID_SOCKET because 0 can be a valid socket.
struct SocketTraits {
  using Type = SOCKET;
  static Type Empty() { return INVALID_SOCKET; }
  static void Close(Type s) { ::closesocket(s); }
};
using Socket = win::UniqueHandle<SocketTraits>;

// Winsock counts its startups, and each successful WSAStartup needs one WSACleanup. A copy would
// clean up twice, so copying is ruled out; separate sessions may overlap. Declare the session
// before any socket in the same scope, so that the socket is closed first.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (started_) ::WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

// Needs a started WinsockSession in the caller. Returns an empty Socket when nothing accepts the
// connection; the time-out applies to each later send and recv by itself, not to a whole exchange.
Socket ConnectLoopback(unsigned short port, DWORD timeoutMs) {
  Socket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!s) return s;
  const DWORD timeout = timeoutMs;
  ::setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  ::setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Socket();
  return s;
}


std::string JsonString(std::wstring_view text) {
  std::string out = "\"";
  for (const char c : EncodeUtf8(text)) {
    // Bytes of a multi-byte UTF-8 sequence are negative where char is signed and would count as
    // control characters below; as unsigned values they pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Gives one field more than there are tabs and keeps empty ones: "a\t\tb" gives "a", "" and "b",
// and an empty line gives one empty field. The fields are views into line and must not outlive its
// text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The line "GET\t/a\t200\t5\t-\t/a\t-" gives status 200, 5 bytes and no fault or range. A "-"
// leaves the field's default, so a status of "-" stays -1. A line without exactly seven fields
// gives nothing, and a path that is not valid UTF-8 becomes empty.
std::optional<ServerLogEntry> ParseLogLine(std::string_view line) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != 7) return std::nullopt;
  ServerLogEntry entry;
  entry.method = fields[0];
  entry.target = fields[1];
  if (fields[2] != "-") std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), entry.status);
  std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), entry.bytes);
  if (fields[4] != "-") entry.fault = fields[4];
  entry.path = DecodeUtf8(fields[5]).value_or(L"");
  if (fields[6] != "-") entry.range = fields[6];
  return entry;
}

}  // namespace

// Every early return leaves port_ at 0 and a reason in error_. The server gets its paths in Unix
// form, while this program reads the same port file and log by their Windows names.
UpdateServerProcess::UpdateServerProcess(const std::wstring& root) {
  const std::wstring script = ProgramFolder() + L"update_server\\update_server.py";
  const std::wstring portFile = work_ / L"port";
  if (!FileExists(script)) {
    error_ = L"no server script at " + script;
    return;
  }
  const auto unixScript = UnixPathOf(script);
  const auto unixRoot = UnixPathOf(root);
  const auto unixPortFile = UnixPathOf(portFile);
  const auto unixLog = UnixPathOf(work_ / L"requests.log");
  if (!unixScript || !unixRoot || !unixPortFile || !unixLog) {
    error_ = L"cannot name the server's files as Unix paths";
    return;
  }

  // Under Wine, CreateProcess runs a Unix program given by its DOS name.
  const std::optional<std::wstring> python = DosPathOf(PythonUnixPath());
  // With no DOS name for the interpreter, the bare name python is used, and the null application
  // name below makes CreateProcessW search for it.
  std::wstring commandLine = remote::QuoteArgument(python ? *python : L"python") + L" " + remote::QuoteArgument(*unixScript) +
                             L" --root " + remote::QuoteArgument(*unixRoot) + L" --port-file " +
                             remote::QuoteArgument(*unixPortFile) + L" --log " + remote::QuoteArgument(*unixLog) +
                             L" --stop-after " + std::to_wstring(kServerLifetimeSeconds);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!::CreateProcessW(python ? python->c_str() : nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    error_ = L"cannot start " + commandLine + L": error " + std::to_wstring(::GetLastError());
    return;
  }
  // For a Unix program Wine returns no process handle and leaves the thread
  // handle unset, so the handles are only taken when there is a process one.
  if (info.hProcess) {
    process_.Reset(info.hProcess);
    const win::KernelHandle unusedThread(info.hThread);
  }

  const ULONGLONG deadline = ::GetTickCount64() + kStartTimeoutMs;
  while (::GetTickCount64() < deadline) {
    if (const auto port = ReadPortFile(portFile)) {
      port_ = *port;
      return;
    }
    // A process that has ended will write no port, so the rest of the 15 seconds is not waited
    // out. Without a process handle only the deadline ends the loop.
    if (process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0) break;
    ::Sleep(20);
  }
  error_ = L"the server gave no port: " + commandLine;
}

// The wait belongs in this body because work_ is destroyed after it: a server that still held its
// log open could keep the folder from being deleted.
UpdateServerProcess::~UpdateServerProcess() {
  if (!port_) return;
  Control("POST", "shutdown", {});
  if (process_) {
    ::WaitForSingleObject(process_.Get(), kStopTimeoutMs);
    return;
  }
  // No handle to wait on: the server has gone once its port refuses connections.
  WinsockSession winsock;
  // Each probe's socket is a temporary that closes before the sleep. The loop gives up after 5
  // seconds even if the port still answers.
  const ULONGLONG deadline = ::GetTickCount64() + kStopTimeoutMs;
  while (winsock.Started() && ::GetTickCount64() < deadline && ConnectLoopback(port_, 1000)) ::Sleep(20);
}

std::wstring UpdateServerProcess::BaseUrl() const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/";
}

// For the path /a, the kind k and the settings "bytes": 10 the body is {"path": "/a", "kind": "k",
// "bytes": 10}. The settings are put in as they stand, so they must be well-formed JSON members
// without a leading comma. The kind is widened byte by byte, which suits ASCII only.
bool UpdateServerProcess::SetFault(std::wstring_view urlPath, std::string_view kind, std::string_view settings) const {
  std::string body = "{\"path\": " + JsonString(urlPath) + ", \"kind\": " +
                     JsonString(std::wstring(kind.begin(), kind.end()));
  if (!settings.empty()) body += ", " + std::string(settings);
  return Control("POST", "fault", body + "}");
}

bool UpdateServerProcess::SetLink(std::string_view settings) const {
  return Control("POST", "link", "{" + std::string(settings) + "}");
}

bool UpdateServerProcess::ClearFaults() const { return Control("POST", "clear", {}); }

bool UpdateServerProcess::ClearLog() const { return Control("POST", "clear-log", {}); }

// "Connection: close" matters here: RawHttpExchange reads until the server closes, and a
// connection kept open would hold each call until the time-out. No connection, no answer and any
// status other than 200 all give false.
bool UpdateServerProcess::Control(std::string_view method, std::string_view name, std::string_view body) const {
  if (!port_) return false;
  const std::string request = std::string(method) + " /__control/" + std::string(name) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  return HttpStatusOf(RawHttpExchange(port_, request)) == 200;
}

std::vector<ServerLogEntry> UpdateServerProcess::ReadLog() const {
  std::vector<ServerLogEntry> entries;
  const std::string text = ReadFileBytes(work_ / L"requests.log");
  size_t start = 0;
  // Only whole lines: the server may be writing the last one.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    // A line that does not parse is left out, so there can be fewer entries than lines.
    if (auto entry = ParseLogLine(std::string_view(text).substr(start, end - start))) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

// Reads the log before it looks at the clock, so a time-out of 0 still gives one reading. The
// result can hold more than count entries.
std::vector<ServerLogEntry> UpdateServerProcess::WaitForLog(size_t count, DWORD timeoutMs) const {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    std::vector<ServerLogEntry> entries = ReadLog();
    if (entries.size() >= count || ::GetTickCount64() >= deadline) return entries;
    ::Sleep(20);
  }
}

std::string RawHttpExchange(unsigned short port, std::string_view request, DWORD timeoutMs) {
  // Declared before the socket, so that the socket is closed before WSACleanup runs.
  WinsockSession winsock;
  if (!winsock.Started()) return {};
  const Socket s = ConnectLoopback(port, timeoutMs);
  if (!s) return {};
  for (size_t sent = 0; sent < request.size();) {
    // send may take only part of the data, so the rest is offered again from where it stopped.
    const int n = ::send(s.Get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n <= 0) return {};
    sent += static_cast<size_t>(n);
  }
  std::string response;
  char buffer[16384];
  for (;;) {
    const int n = ::recv(s.Get(), buffer, sizeof buffer, 0);
    if (n <= 0) return response;  // closed, reset or timed out: the caller judges what came
    response.append(buffer, static_cast<size_t>(n));
  }
}

// In "HTTP/1.1 200 OK" the first space is at index 8; the number is read from index 9 and ends at
// the next space. Text that is no number leaves the status at 0.
int HttpStatusOf(std::string_view response) {
  if (!response.starts_with("HTTP/")) return 0;
  const size_t space = response.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  std::from_chars(response.data() + space + 1, response.data() + response.size(), status);
  return status;
}

}  // namespace orv::test
