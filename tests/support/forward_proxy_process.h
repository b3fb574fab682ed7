// The test forward proxy (tools/update_server/forward_proxy.py) as a child
// process of a test program, started and ended like UpdateServerProcess: a
// Unix process under Wine, found beside the test programs, its port read from
// a file, ended by a control request or its own time limit.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orv::test {

// One request the proxy received, as logged before it was answered.
struct ProxyLogEntry {
  std::string method;
  std::string target;  // absolute-form for proxied requests; "/proxy.pac" and the like for its own
};

class ForwardProxyProcess {
 public:
  ForwardProxyProcess();
  ~ForwardProxyProcess();
  ForwardProxyProcess(const ForwardProxyProcess&) = delete;
  ForwardProxyProcess& operator=(const ForwardProxyProcess&) = delete;

  bool Running() const { return port_ != 0; }
  const std::wstring& Error() const { return error_; }
  unsigned short Port() const { return port_; }
  // The proxy's own URL for a path, e.g. "/proxy.pac" (a configuration script
  // that sends every URL through this proxy as "localhost:<port>").
  std::wstring UrlOf(const std::wstring& path) const;

  bool ClearLog() const;
  std::vector<ProxyLogEntry> ReadLog() const;
  std::vector<ProxyLogEntry> WaitForLog(size_t count, DWORD timeoutMs = 5000) const;

 private:
  TempFolder work_;  // port file and log
  unsigned short port_ = 0;
  std::wstring error_;
};

}  // namespace orv::test
