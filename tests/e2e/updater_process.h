// The real Orv_Update.exe copied into a temporary installation and started there.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "remote/child_process.h"
#include "remote/updater_window.h"
#include "support/installation_tree.h"
#include "win/handle.h"

namespace orv::test {

using remote::ChildProcess;
using remote::kUpdateWindowClass;
using remote::UpdaterWindow;
using remote::FindChildWindow;
using remote::FindTopLevelWindows;
using remote::WaitForTopLevelWindow;
using remote::WindowText;

// Copies the updater and its language files into the tree's updater folder.
void InstallUpdater(const InstallationTree& tree);
// Writes a release folder (given with its trailing backslash) and its signed
// manifest with the publisher's tool; `sequenceOptions` as orv-release takes them.
bool PublishRelease(const std::wstring& folder, const std::vector<std::pair<std::wstring, std::string>>& files,
                    const std::wstring& mainVersion, const std::wstring& sequenceOptions, const std::wstring& manifest);

// The client's settings choose the profile's server: the test server on 127.0.0.1:port.
bool PointClientAtServer(const InstallationTree& tree, unsigned short port);

// Starts the installed updater.
std::unique_ptr<ChildProcess> StartUpdater(const InstallationTree& tree);

// The finishing copies of a self-update running now (processes of the updater's temporary names).
std::vector<win::KernelHandle> RunningFinishers();
// Waits until none runs: the one an updater started puts its new executable in
// place moments after that updater has ended. False when one still runs after `timeoutMs`.
bool WaitForFinishers(DWORD timeoutMs);

}  // namespace orv::test
