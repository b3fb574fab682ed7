// The HTTP client over TLS against nginx (tools/update_server/tls_site.py),
// with the run's test authority trusted while the tests run: whole bodies and
// ranges arrive, and a certificate the system's checks refuse fails the
// request before anything is asked of the server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/tls_site_process.h"
#include "win/http_body_sink.h"
#include "win/http_client.h"
#include "win/secure_failure.h"

namespace orv::test {
namespace {

using win::HttpClient;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

class HttpsClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempFolder>();
    WriteFileBytes(*root_ / L"OrvFGUpdate\\Version.xml", "<RootNode/>");
    WriteFileBytes(*root_ / L"OrvFGUpdate\\data.bin", Pattern(300000));
    site_ = std::make_unique<TlsSiteProcess>(root_->Path());
    if (site_->Running()) trust_ = std::make_unique<TrustedRootCertificate>(site_->AuthorityCertificate());
  }
  static void TearDownTestSuite() {
    trust_.reset();  // the authority leaves the store before anything else goes
    site_.reset();
    root_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(site_->Running()) << Narrow(site_->Error());
    ASSERT_TRUE(trust_->Trusted()) << Narrow(trust_->Error());
  }

  static std::wstring Url(unsigned short port, const std::wstring& path) {
    return L"https://localhost:" + std::to_wstring(port) + L"/OrvFGUpdate/" + path;
  }
  static size_t RequestsOn(unsigned short port) {
    size_t count = 0;
    for (const TlsLogEntry& entry : site_->ReadLog()) count += entry.port == port;
    return count;
  }
  // nginx logs a request once it has ended, a moment after the client has its answer.
  static size_t WaitForRequestsOn(unsigned short port, size_t count) {
    const ULONGLONG deadline = ::GetTickCount64() + 5000;
    while (RequestsOn(port) < count && ::GetTickCount64() < deadline) ::Sleep(20);
    return RequestsOn(port);
  }

  static std::unique_ptr<TempFolder> root_;
  static std::unique_ptr<TlsSiteProcess> site_;
  static std::unique_ptr<TrustedRootCertificate> trust_;
  HttpClient client_;
};

std::unique_ptr<TempFolder> HttpsClientTest::root_;
std::unique_ptr<TlsSiteProcess> HttpsClientTest::site_;
std::unique_ptr<TrustedRootCertificate> HttpsClientTest::trust_;

TEST_F(HttpsClientTest, WholeBodiesAndRangesArriveFromAServerWithATrustedCertificate) {
  const unsigned short port = site_->TrustedPort();
  const size_t before = RequestsOn(port);
  std::string manifest;
  const win::HttpResult whole = client_.GetToString(Url(port, L"Version.xml"), manifest, 1 << 20);
  ASSERT_TRUE(whole.Ok()) << Narrow(whole.error);
  EXPECT_EQ(manifest, "<RootNode/>");

  const std::string data = Pattern(300000);
  std::string part;
  win::StringBodySink sink(part);
  const win::HttpResult range =
      client_.GetRange(Url(port, L"data.bin"), sink, win::HttpByteRange{100000, 70000, 300000, {}});
  ASSERT_TRUE(range.Ok()) << Narrow(range.error) << " " << Narrow(range.rangeNote);
  EXPECT_EQ(range.status, 206u);
  EXPECT_EQ(part, data.substr(100000, 70000));
  EXPECT_EQ(WaitForRequestsOn(port, before + 2), before + 2);
}

// What a download address joined to the manifest's folder gives (see
// DownloadForms): a URL written inside it is a path on the same TLS server.
TEST_F(HttpsClientTest, AnAddressWrittenAsAnHttpUrlIsAPathOnTheSecureServer) {
  const unsigned short port = site_->TrustedPort();
  const size_t before = RequestsOn(port);
  std::string body;
  const win::HttpResult result =
      client_.GetToString(Url(port, L"http://localhost:" + std::to_wstring(port) + L"/OrvFGUpdate/Version.xml"), body,
                          1 << 20);
  EXPECT_EQ(result.status, 404u);
  ASSERT_EQ(WaitForRequestsOn(port, before + 1), before + 1);
  const std::vector<TlsLogEntry> log = site_->ReadLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().port, port);
  EXPECT_EQ(log.back().target, "/OrvFGUpdate/http://localhost:" + std::to_string(port) + "/OrvFGUpdate/Version.xml");
}

TEST_F(HttpsClientTest, ACertificateTheSystemRefusesFailsTheRequestAndSaysSo) {
  struct Case {
    const char* name;
    unsigned short port;
  };
  const Case cases[] = {{"issued for another name", site_->OtherNamePort()},
                        {"signed by an authority nobody trusts", site_->UnknownAuthorityPort()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = "kept";
    const win::HttpResult result = client_.GetToString(Url(c.port, L"Version.xml"), body, 1 << 20);
    EXPECT_EQ(result.outcome, win::HttpOutcome::kFailed);
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(body, "kept");
    const std::string error = Narrow(result.error);
    EXPECT_NE(error.find("the secure connection to localhost failed"), std::string::npos) << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    // The handshake ended before any request reached the server.
    EXPECT_EQ(RequestsOn(c.port), 0u);
  }
}

// Windows names what its checks found in a notice that Wine never sends, so
// the texts of the notice's reasons are shown here alone.
TEST(SecureFailureText, NamesWhatTheChecksFoundElseWhatTheErrorSays) {
  struct Case {
    unsigned long error;
    DWORD flags;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {ERROR_WINHTTP_SECURE_FAILURE,
       WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
       L"the server's certificate was refused: no trusted authority signed it; it is issued for another name "
       L"(error 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
       L"the server's certificate was refused: it has expired or is not valid yet (error 12175)"},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR,
       L"the secure channel failed (error 12175)"},
      {ERROR_WINHTTP_SECURE_INVALID_CA, 0,
       L"the server's certificate was refused: no trusted authority signed it (error 12045)"},
      {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, 0,
       L"the server's certificate was refused or no secure channel could be agreed (error 12157)"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(win::IsSecureFailure(c.error)) << c.error;
    EXPECT_EQ(win::DescribeSecureFailure(c.error, c.flags), c.expected);
  }
  EXPECT_FALSE(win::IsSecureFailure(ERROR_WINHTTP_CANNOT_CONNECT));
  EXPECT_FALSE(win::IsSecureFailure(ERROR_WINHTTP_TIMEOUT));
}

}  // namespace
}  // namespace orv::test
