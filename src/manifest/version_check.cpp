/*
 * Runs the check as one pass on the worker thread: read the installed version, fetch the manifest,
 * take the main version from it, then hand the results to the window. Each failure returns early,
 * leaving ServerVersion empty and storing nothing with the window.
 */
#include "manifest/version_check.h"

#include "base/text_rules.h"
#include "manifest/local_version_record.h"
#include "manifest/manifest_reader.h"
#include "win/http_client.h"
#include "win/unicode.h"

namespace orv::manifest {

TGetUpdateVersionThread::TGetUpdateVersionThread(app::UpdateWindowLink window,
                                                 std::function<std::wstring()> resolveManifestUrl)
    : window_(std::move(window)), resolveManifestUrl_(std::move(resolveManifestUrl)) {}

void TGetUpdateVersionThread::Execute() {
  const i18n::MessageCatalogue& m = window_.Messages();
  LocalVersion = ReadLocalMainVersion(window_.AppDir());
  // Without a resolver the address is empty, and the fetch is still attempted with it.
  const std::wstring url = resolveManifestUrl_ ? resolveManifestUrl_() : std::wstring();
  win::HttpClient http;
  window_.SendStatus(m.Pslconnecttoserver);

  std::string manifestText;
  const win::HttpResult fetched = http.GetToString(url, manifestText, kMaxManifestBytes);
  // A reply of nothing but whitespace counts as a failed download, so it is reported and does not
  // end in the silent returns below.
  if (!fetched.Ok() || Trim(std::string_view(manifestText)).empty()) {
    window_.SendStatus(L"下载" + url + L"文件失败，请检查网络！");
    return;
  }
  // A text that is no readable manifest is passed over in silence.
  const xml::ParseResult parsed = xml::ParseDocument(manifestText, win::SystemCodePageDecoder());
  if (!parsed) return;
  const std::optional<xml::Node> root = FindChild(parsed.Value().Top(), kRootNode);
  if (!root) return;
  const std::optional<xml::Node> main = FindChild(*root, kMainVersion);
  if (!main) return;
  const std::optional<std::wstring> version = ElementText(*main);
  if (!version) return;
  ServerVersion = *version;

  // Reached only once a main version was read, so a manifest lacking one is never stored.
  window_.StoreCheckResults(manifestText, LocalVersion, url);
  window_.SendStatus(m.Pslnewversion + ServerVersion + L"！");
  window_.SendStatus(m.Pslcurrentversion + LocalVersion + L"！");
}

}  // namespace orv::manifest
