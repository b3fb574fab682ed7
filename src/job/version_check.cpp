#include "job/version_check.h"

#include "base/text_rules.h"
#include "manifest/local_version_record.h"
#include "manifest/manifest_reader.h"
#include "manifest/release.h"
#include "job/refusal_line.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"
#include "win/http_client.h"

namespace orv::job {

VersionCheck::VersionCheck(std::shared_ptr<const JobWindow> window, std::function<std::wstring()> resolveManifestUrl,
                           manifest::ReleaseTrust trust)
    : window_(std::move(window)), resolveManifestUrl_(std::move(resolveManifestUrl)), trust_(std::move(trust)) {}

void VersionCheck::Execute() {
  const JobWindow& window = *window_;
  const i18n::MessageCatalogue& m = window.Messages();
  const manifest::LocalVersionRecord installed = manifest::LocalVersionRecord::Load(window.AppDir(), &trust_);
  LocalVersion = installed.MainVersion();
  const std::wstring url = resolveManifestUrl_ ? resolveManifestUrl_() : std::wstring();
  win::HttpClient http;
  http.SetStopCheck([this] { return Terminated(); });
  window.SendStatus(m.Pslconnecttoserver);

  std::string manifestText;
  const win::HttpResult fetched = http.GetToString(url, manifestText, manifest::kMaxManifestBytes);
  LogTransfer(url, fetched);
  // Stopped by the window's close: there is no one left to tell.
  if (fetched.outcome == win::HttpOutcome::kStopped) return;
  if (!fetched.Ok() || IsBlank(std::string_view(manifestText))) {
    window.SendStatus(i18n::ManifestFailureLine(m, url));
    return;
  }
  // Nothing of a manifest that cannot be read or is not believed is shown or kept.
  manifest::ReleaseReading reading = manifest::ReadRelease(std::move(manifestText), trust_, installed.Installed());
  if (!reading.release) {
    win::LogEvent(L"[release] start-up check refused the manifest from " + url + L": " + reading.refusal);
    // Said now, as the job would say it: a user waits for no button to learn it.
    if (reading.notBelieved) window.SendStatus(RefusalLine(m, reading.cause));
    return;
  }
  if (!reading.release->MainVersion()) return;
  ServerVersion = *reading.release->MainVersion();

  // Kept with the window for an update started afterwards, which fetches and reads nothing again.
  window.StoreCheckResults(std::make_shared<const manifest::Release>(std::move(*reading.release)), LocalVersion, url);
  window.SendStatus(i18n::ValueLine(m, m.Pslnewversion, ServerVersion));
  window.SendStatus(i18n::ValueLine(m, m.Pslcurrentversion, LocalVersion));
}

}  // namespace orv::job
