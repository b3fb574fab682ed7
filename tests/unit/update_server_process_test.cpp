// The update server started from a Windows test program: reachable with
// WinHTTP, steered by faults, followed through its request log.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "win/handle.h"

namespace orv::test {
namespace {

// Tells win::UniqueHandle that null is the empty value, as WinHTTP returns NULL on failure, and
// that its handles are closed with WinHttpCloseHandle, not CloseHandle.
struct InternetTraits {
  using Type = HINTERNET;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::WinHttpCloseHandle(h); }
};
using Internet = win::UniqueHandle<InternetTraits>;

// A status of 0 means that no response arrived.
struct Fetched {
  DWORD status = 0;
  std::string body;
};

// Sends one plain HTTP GET to the loopback address, bypassing any proxy. Each handle is opened
// only if the one before it was, so the single check of `request` covers a failure in all three.
// The handles are destroyed in reverse order: request, connection, session.
Fetched WinHttpGet(unsigned short port, const std::wstring& path) {
  Fetched result;
  const Internet session(::WinHttpOpen(L"OrvTest", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  const Internet connection(session ? ::WinHttpConnect(session.Get(), L"127.0.0.1", port, 0) : nullptr);
  const Internet request(connection ? ::WinHttpOpenRequest(connection.Get(), L"GET", path.c_str(), nullptr,
                                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                    : nullptr);
  if (!request || !::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                        0, 0) ||
      !::WinHttpReceiveResponse(request.Get(), nullptr)) {
    return result;
  }
  // With the NUMBER flag the status is written as a DWORD instead of text, so the size passed must
  // be that of a DWORD.
  DWORD size = sizeof result.status;
  ::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &result.status, &size, WINHTTP_NO_HEADER_INDEX);
  // The loop ends at a read of 0 bytes, which marks the end of the body, or at a failed read,
  // which keeps the part already received.
  char buffer[4096];
  DWORD read = 0;
  while (::WinHttpReadData(request.Get(), buffer, sizeof buffer, &read) && read > 0) result.body.append(buffer, read);
  return result;
}

// The order of the members matters: they are built from top to bottom, so the folder exists before
// the server is started on it, and they are destroyed from bottom to top, so the server goes
// before the temporary folder. The constructor's body runs last and adds the file to a folder
// already being served.
class UpdateServerProcessTest : public ::testing::Test {
 protected:
  UpdateServerProcessTest() {
    WriteFileBytes(root_ + L"OrvFGUpdate\\\u4E2D\u6587.dll", "payload");  // 中文.dll
  }

  TempFolder temp_;
  // Chinese in the served folder's own path, which reaches the server on its command line.
  const std::wstring root_ = temp_ / L"\u53D1\u5E03\\";  // 发布
  // A member only so that the folder is created between root_ and server_.
  const bool rootMade_ = CreateFolders(root_);
  UpdateServerProcess server_{root_};
};

TEST_F(UpdateServerProcessTest, ServesFilesAndLogsEachRequest) {
  ASSERT_TRUE(server_.Running()) << std::string(server_.Error().begin(), server_.Error().end());
  EXPECT_EQ(server_.BaseUrl(), L"http://127.0.0.1:" + std::to_wstring(server_.Port()) + L"/");

  const Fetched fetched = WinHttpGet(server_.Port(), L"/OrvFGUpdate/%E4%B8%AD%E6%96%87.dll");
  EXPECT_EQ(fetched.status, 200u);
  EXPECT_EQ(fetched.body, "payload");
  EXPECT_EQ(WinHttpGet(server_.Port(), L"/OrvFGUpdate/none.dll").status, 404u);

  // One entry for each of the two requests, in order. The size is asserted before the entries are
  // indexed; `target` holds the text as sent, `path` its decoded form, and the 7 bytes are
  // "payload".
  const std::vector<ServerLogEntry> log = server_.WaitForLog(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/OrvFGUpdate/%E4%B8%AD%E6%96%87.dll");
  EXPECT_EQ(log[0].path, L"/OrvFGUpdate/\u4E2D\u6587.dll");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[0].bytes, 7);
  EXPECT_EQ(log[1].status, 404);
}

TEST_F(UpdateServerProcessTest, FaultsTakeEffectUntilCleared) {
  ASSERT_TRUE(server_.Running());
  const std::wstring path = L"/OrvFGUpdate/\u4E2D\u6587.dll";
  const std::wstring encoded = L"/OrvFGUpdate/%E4%B8%AD%E6%96%87.dll";

  // Faults are set by the decoded path, though the request carries the encoded one. Setting
  // "truncate" next replaces "status" for the same path, as the answer is 200 again.
  ASSERT_TRUE(server_.SetFault(path, "status", "\"status\": 503"));
  EXPECT_EQ(WinHttpGet(server_.Port(), encoded).status, 503u);
  ASSERT_TRUE(server_.SetFault(path, "truncate", "\"bytes\": 3"));
  // A raw exchange shows the header and body just as sent: Content-Length still says 7 while only
  // the 3 bytes "pay" follow.
  const std::string raw = RawHttpExchange(server_.Port(), "GET /OrvFGUpdate/%E4%B8%AD%E6%96%87.dll HTTP/1.1\r\n"
                                                          "Host: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(HttpStatusOf(raw), 200);
  EXPECT_NE(raw.find("Content-Length: 7\r\n"), std::string::npos);
  EXPECT_TRUE(raw.ends_with("\r\n\r\npay")) << raw;
  EXPECT_FALSE(server_.SetFault(path, "explode")) << "an unknown kind is refused";

  ASSERT_TRUE(server_.ClearFaults());
  EXPECT_EQ(WinHttpGet(server_.Port(), encoded).status, 200u);

  // Three requests were made, so three entries are expected; setting and clearing faults adds
  // none.
  const std::vector<ServerLogEntry> log = server_.WaitForLog(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].fault, "status");
  EXPECT_EQ(log[1].fault, "truncate");
  EXPECT_EQ(log[1].bytes, 3);
  EXPECT_EQ(log[2].fault, "");
  ASSERT_TRUE(server_.ClearLog());
  EXPECT_TRUE(server_.ReadLog().empty());
}

TEST(UpdateServerProcess, EndsTheServerWhenItGoes) {
  TempFolder root;
  // Kept outside the inner block, so that the port can be tried again after the server object is
  // destroyed; no answer must come then.
  unsigned short port = 0;
  {
    const UpdateServerProcess server(root.Path());
    ASSERT_TRUE(server.Running());
    port = server.Port();
    EXPECT_EQ(HttpStatusOf(RawHttpExchange(port, "GET /none HTTP/1.1\r\nConnection: close\r\n\r\n")), 404);
  }
  EXPECT_EQ(RawHttpExchange(port, "GET /none HTTP/1.1\r\nConnection: close\r\n\r\n", 1000), "");
}

}  // namespace
}  // namespace orv::test
