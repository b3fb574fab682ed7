/*
 * Runs a Python helper as a child process and deals with it through files in a temporary work
 * folder: the constructor waits for a file of ports or of failure, the destructor leaves a stop
 * file and waits for the answer, and ReadLog parses the request log kept there. A second,
 * independent part puts a PEM certificate into the machine's root store and takes it out again by
 * its SHA-1 hash. Errors are kept as text in the objects, so a caller checks Running() or
 * Trusted() after construction.
 */
#include "support/tls_site_process.h"

#include <wincrypt.h>

#include <charconv>
#include <optional>
#include <sstream>
#include <string_view>

#include "remote/child_process.h"
#include "support/program_folder.h"
#include "support/python_helpers.h"
#include "win/handle.h"

namespace orv::test {
namespace {

// openssl makes two authorities and three RSA keys first.
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kStopTimeoutMs = 10000;
constexpr int kLifetimeSeconds = 1200;
// The subject tls_site.py gives the run's authority.
constexpr wchar_t kAuthorityName[] = L"Orv_Update test authority";

struct StoreTraits {
  using Type = HCERTSTORE;
  static Type Empty() { return nullptr; }
  static void Close(Type store) { ::CertCloseStore(store, 0); }
};
using CertificateStore = win::UniqueHandle<StoreTraits>;

struct CertificateTraits {
  using Type = PCCERT_CONTEXT;
  static Type Empty() { return nullptr; }
  static void Close(Type certificate) { ::CertFreeCertificateContext(certificate); }
};
using Certificate = win::UniqueHandle<CertificateTraits>;

// The local machine's store asks no one (the current user's root store asks
// the user before it takes a certificate). Its registry part itself: Wine
// keeps a removal through the whole system store only in memory.
CertificateStore OpenRootStore() {
  return CertificateStore(
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
}

// Each search starts from the beginning, since a deletion frees the context that would otherwise
// continue it. A failed deletion ends the loop; going on would find the same certificate again for
// ever.
void RemoveAuthoritiesNamedSo(HCERTSTORE store) {
  for (;;) {
    PCCERT_CONTEXT found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR,
                                                        kAuthorityName, nullptr);
    if (!found) return;
    // Deleting frees the context, whether it succeeds or not.
    if (!::CertDeleteCertificateFromStore(found)) return;
  }
}

// The fields are views into line, so its text must outlive them. There is at least one field, and
// neighbouring separators give an empty one: "a,,b" split at a comma gives three fields.
std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

template <typename Number>
Number NumberOf(std::string_view text) {
  // from_chars leaves value alone when it fails, so text that is no number, or one too large for
  // the type, gives 0.
  Number value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

TlsSiteProcess::TlsSiteProcess(const std::wstring& root) {
  const std::wstring script = ProgramFolder() + L"update_server\\tls_site.py";
  if (!FileExists(script)) {
    error_ = L"no helper script at " + script;
    return;
  }
  const auto unixScript = UnixPathOf(script);
  const auto unixRoot = UnixPathOf(root);
  const auto unixWork = UnixPathOf(work_.Path());
  if (!unixScript || !unixRoot || !unixWork) {
    error_ = L"cannot name the helper's files as Unix paths";
    return;
  }
  // With no path for the interpreter the application name is null, and CreateProcessW searches for
  // python from the command line's first word.
  const std::optional<std::wstring> python = DosPathOf(PythonUnixPath());
  std::wstring commandLine = remote::QuoteArgument(python ? *python : L"python") + L" " +
                             remote::QuoteArgument(*unixScript) + L" --root " + remote::QuoteArgument(*unixRoot) +
                             L" --work " + remote::QuoteArgument(*unixWork) + L" --stop-after " +
                             std::to_wstring(kLifetimeSeconds);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(python ? python->c_str() : nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    error_ = L"cannot start " + commandLine + L": error " + std::to_wstring(::GetLastError());
    return;
  }
  // Wine gives no handles for a Unix program; elsewhere they are not needed.
  if (info.hProcess) ::CloseHandle(info.hProcess);
  if (info.hThread) ::CloseHandle(info.hThread);
  // Set before the ports are known, so that the destructor stops the helper even when waiting for
  // them fails.
  started_ = true;

  const ULONGLONG deadline = ::GetTickCount64() + kStartTimeoutMs;
  while (::GetTickCount64() < deadline) {
    if (FileExists(work_ / L"failed")) {
      const std::string why = ReadFileBytes(work_ / L"failed");
      error_ = L"the helper did not start: " + std::wstring(why.begin(), why.end());
      return;
    }
    // A missing file reads as empty, the extraction fails and the loop tries again after 50 ms.
    std::istringstream ports(ReadFileBytes(work_ / L"ports"));
    unsigned trusted = 0, otherName = 0, unknownAuthority = 0;
    if (ports >> trusted >> otherName >> unknownAuthority) {
      trusted_ = static_cast<unsigned short>(trusted);
      otherName_ = static_cast<unsigned short>(otherName);
      unknownAuthority_ = static_cast<unsigned short>(unknownAuthority);
      return;
    }
    ::Sleep(50);
  }
  error_ = L"the helper gave no ports: " + commandLine;
}

// The wait runs before work_ is destroyed, so the folder stays while the helper finishes, for at
// most about kStopTimeoutMs.
TlsSiteProcess::~TlsSiteProcess() {
  if (!started_) return;
  WriteFileBytes(work_ / L"stop", "");
  const ULONGLONG deadline = ::GetTickCount64() + kStopTimeoutMs;
  while (::GetTickCount64() < deadline && !FileExists(work_ / L"stopped")) ::Sleep(20);
}

std::vector<TlsLogEntry> TlsSiteProcess::ReadLog() const {
  std::vector<TlsLogEntry> entries;
  const std::string text = ReadFileBytes(work_ / L"requests.log");
  for (const std::string_view line : Split(text, '\n')) {
    const std::vector<std::string_view> fields = Split(line, '\t');
    // The piece after the last newline is empty and counts as one field, so it is dropped here
    // with other incomplete lines.
    if (fields.size() != 6) continue;
    TlsLogEntry entry;
    entry.method = fields[0];
    entry.target = fields[1];
    entry.status = NumberOf<int>(fields[2]);
    entry.bytes = NumberOf<long long>(fields[3]);
    entry.port = NumberOf<unsigned short>(fields[4]);
    if (fields[5] != "-") entry.range = fields[5];
    entries.push_back(std::move(entry));
  }
  return entries;
}

TrustedRootCertificate::TrustedRootCertificate(const std::wstring& pemFile) {
  const std::string pem = ReadFileBytes(pemFile);
  DWORD size = 0;
  if (pem.empty() || !::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &size, nullptr, nullptr)) {
    error_ = L"cannot read the certificate " + pemFile;
    return;
  }
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
  const CertificateStore store = OpenRootStore();
  if (!store) {
    error_ = L"cannot open the local machine's root store: error " + std::to_wstring(::GetLastError());
    return;
  }
  // This has to come before the addition: the new certificate carries the same name and would go
  // too.
  RemoveAuthoritiesNamedSo(store.Get());
  PCCERT_CONTEXT added = nullptr;
  if (!::CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
    error_ = L"cannot add the test authority to the root store: error " + std::to_wstring(::GetLastError());
    return;
  }
  // Frees the added context on every way out, before the store, declared earlier, is closed.
  const Certificate certificate(added);
  DWORD hashSize = 20;
  std::vector<BYTE> hash(hashSize);
  if (!::CertGetCertificateContextProperty(certificate.Get(), CERT_SHA1_HASH_PROP_ID, hash.data(), &hashSize)) {
    error_ = L"cannot name the test authority that was added";
    // Without its hash the destructor could not find the certificate, so it is removed by name
    // now.
    RemoveAuthoritiesNamedSo(store.Get());
    return;
  }
  hash.resize(hashSize);
  // Set last: Trusted() is true only once the certificate is in the store and can be found again
  // for removal.
  thumbprint_ = std::move(hash);
}

// Searches by hash, not by name, so another authority of that name stays. The deletion frees the
// found context, which therefore gets no owner.
TrustedRootCertificate::~TrustedRootCertificate() {
  if (thumbprint_.empty()) return;
  const CertificateStore store = OpenRootStore();
  if (!store) return;
  CRYPT_HASH_BLOB blob{static_cast<DWORD>(thumbprint_.size()), thumbprint_.data()};
  if (PCCERT_CONTEXT found =
          ::CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr)) {
    ::CertDeleteCertificateFromStore(found);
  }
}

}  // namespace orv::test
