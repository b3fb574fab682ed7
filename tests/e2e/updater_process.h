// The real Orv_Update.exe copied into a temporary installation and started there.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/installation_tree.h"

namespace orv::test {

inline constexpr wchar_t kUpdateWindowClass[] = L"TFrmzelkaupdate";

// Copies the updater and its language files into the tree's updater folder.
void InstallUpdater(const InstallationTree& tree);
// Starts the installed updater.
std::unique_ptr<ChildProcess> StartUpdater(const InstallationTree& tree);

}  // namespace orv::test
