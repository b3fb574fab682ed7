// A folder served over HTTPS by nginx (tools/update_server/tls_site.py) as a
// child process of a test program: three servers on 127.0.0.1, one with a
// certificate for "localhost" from the run's own test authority, one with a
// certificate of that authority for another name, and one for "localhost"
// from an authority nobody trusts. Under Wine it runs as a Unix process,
// started like UpdateServerProcess and told to stop through a file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orv::test {

// One request nginx answered.
struct TlsLogEntry {
  std::string method;
  std::string target;
  int status = 0;
  long long bytes = 0;  // body bytes sent
  unsigned short port = 0;
  std::string range;  // the Range header, empty for none
};

class TlsSiteProcess {
 public:
  // Serves `root` (a Windows folder) once the helper has made its certificates
  // and nginx answers on all three ports. Check Running(); Error() says why not.
  explicit TlsSiteProcess(const std::wstring& root);
  // Asks the helper to end and waits until it has ended nginx.
  ~TlsSiteProcess();
  TlsSiteProcess(const TlsSiteProcess&) = delete;
  TlsSiteProcess& operator=(const TlsSiteProcess&) = delete;

  bool Running() const { return trusted_ != 0; }
  const std::wstring& Error() const { return error_; }
  unsigned short TrustedPort() const { return trusted_; }
  unsigned short OtherNamePort() const { return otherName_; }
  unsigned short UnknownAuthorityPort() const { return unknownAuthority_; }
  // The run's test authority, a PEM file, for TrustedRootCertificate.
  std::wstring AuthorityCertificate() const { return work_ / L"authority.crt"; }

  // The requests answered so far (nginx writes each as it ends).
  std::vector<TlsLogEntry> ReadLog() const;

 private:
  TempFolder work_;
  bool started_ = false;
  unsigned short trusted_ = 0;
  unsigned short otherName_ = 0;
  unsigned short unknownAuthority_ = 0;
  std::wstring error_;
};

// Makes a certificate authority trusted by this machine's programs (the local
// machine's root store; under Wine, the store of the test's own prefix) for
// as long as the object lives. Authorities left by a run that died are removed
// first: they carry the same name.
class TrustedRootCertificate {
 public:
  explicit TrustedRootCertificate(const std::wstring& pemFile);
  ~TrustedRootCertificate();
  TrustedRootCertificate(const TrustedRootCertificate&) = delete;
  TrustedRootCertificate& operator=(const TrustedRootCertificate&) = delete;

  bool Trusted() const { return !thumbprint_.empty(); }
  const std::wstring& Error() const { return error_; }

 private:
  std::vector<BYTE> thumbprint_;  // SHA-1 of the certificate added
  std::wstring error_;
};

}  // namespace orv::test
