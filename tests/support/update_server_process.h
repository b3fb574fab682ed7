// The test/demo update server (tools/update_server) as a child process of a
// test program, for tests that need a real HTTP server on 127.0.0.1.
//
// The build copies the server's scripts into update_server\ beside the test
// programs. Under Wine the server runs as a Unix process (Python from
// ORV_PYTHON, a Unix path, or /usr/bin/python3); Wine gives no handle for it,
// so it is ended by a control request and, should the test program die first,
// by its own time limit.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"
#include "win/handle.h"

namespace orv::test {

// One line of the server's request log.
struct ServerLogEntry {
  std::string method;
  std::string target;   // as received; bytes outside printable ASCII and "\" as \xHH
  int status = -1;      // -1: no answer was sent
  long long bytes = 0;  // body bytes sent
  std::string fault;    // kind of the fault played, empty for none
  std::wstring path;    // the decoded path (control characters and "\" as \xHH)
  std::string range;    // the request's Range header, escaped like target; empty for none
};

class UpdateServerProcess {
 public:
  // Starts a server on root (a Windows folder) and waits for its port. Check
  // Running(); Error() says why it did not start.
  explicit UpdateServerProcess(const std::wstring& root);
  // Asks the server to end and waits until its port is closed.
  ~UpdateServerProcess();
  UpdateServerProcess(const UpdateServerProcess&) = delete;
  UpdateServerProcess& operator=(const UpdateServerProcess&) = delete;

  bool Running() const { return port_ != 0; }
  const std::wstring& Error() const { return error_; }
  unsigned short Port() const { return port_; }
  // "http://127.0.0.1:<port>/"
  std::wstring BaseUrl() const;

  // Sets the fault for a URL path (see tools/update_server/faults.py); settings
  // are the kind's further JSON members, for example "\"bytes\": 10". True when
  // the server took it.
  bool SetFault(std::wstring_view urlPath, std::string_view kind, std::string_view settings = {}) const;
  bool ClearFaults() const;
  // Sets the link the server plays (see tools/update_server/link.py): settings
  // are JSON members, for example "\"delay\": 0.04, \"rate\": 1000000".
  // True when the server took them.
  bool SetLink(std::string_view settings) const;
  bool ClearLog() const;

  // The request log as it stands. A request is logged once its answer has
  // ended, a moment after the client has it: WaitForLog waits for count entries
  // and returns what there is after the time-out.
  std::vector<ServerLogEntry> ReadLog() const;
  std::vector<ServerLogEntry> WaitForLog(size_t count, DWORD timeoutMs = 5000) const;

 private:
  bool Control(std::string_view method, std::string_view name, std::string_view body) const;

  TempFolder work_;  // port file and request log
  win::KernelHandle process_;  // only where the platform gives one (not under Wine)
  unsigned short port_ = 0;
  std::wstring error_;
};

// Sends one request to 127.0.0.1:port and returns everything the server sent
// until it closed the connection or the time-out passed; empty when no
// connection could be made. Ask for "Connection: close" to get a prompt end.
std::string RawHttpExchange(unsigned short port, std::string_view request, DWORD timeoutMs = 10000);

// The status code of a raw HTTP answer; 0 when there is none.
int HttpStatusOf(std::string_view response);

}  // namespace orv::test
