// The start-up version check: on the window's first show it reports, in the
// background, the main version the server offers and the one installed, and
// leaves the release it read with the window so that an update started
// afterwards fetches and reads nothing again. A manifest that cannot be read
// is passed over in silence; one that a verifying build does not believe gets
// the job's line for its cause at once, and nothing of it is kept. Runs
// once per process; its terminate mark (set when the window closes) stops its
// transfer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "job/job_window.h"
#include "manifest/release_trust.h"
#include "win/worker_thread.h"

namespace orv::job {

class VersionCheck : public win::WorkerThread {
 public:
  // `resolveManifestUrl` runs on the check's thread.
  VersionCheck(std::shared_ptr<const JobWindow> window, std::function<std::wstring()> resolveManifestUrl,
               manifest::ReleaseTrust trust = manifest::BuiltInReleaseTrust());

  std::wstring LocalVersion;
  std::wstring ServerVersion;  // untrimmed, as the manifest has it

 protected:
  void Execute() override;

 private:
  std::shared_ptr<const JobWindow> window_;
  std::function<std::wstring()> resolveManifestUrl_;
  manifest::ReleaseTrust trust_;
};

}  // namespace orv::job
