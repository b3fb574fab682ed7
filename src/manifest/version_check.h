// The start-up version check: on the window's first show it reports, in the
// background, the main version the server offers and the one installed, and
// leaves the fetched manifest with the window so that an update started
// afterwards fetches nothing again. Runs once per process; cannot be stopped.
#pragma once

#include <functional>
#include <string>

#include "app/update_window_link.h"
#include "win/worker_thread.h"

namespace orv::manifest {

class TGetUpdateVersionThread : public win::WorkerThread {
 public:
  // `resolveManifestUrl` runs on the check's thread.
  TGetUpdateVersionThread(app::UpdateWindowLink window, std::function<std::wstring()> resolveManifestUrl);

  std::wstring LocalVersion;
  std::wstring ServerVersion;  // untrimmed, as the manifest has it

 protected:
  void Execute() override;

 private:
  app::UpdateWindowLink window_;
  std::function<std::wstring()> resolveManifestUrl_;
};

}  // namespace orv::manifest
