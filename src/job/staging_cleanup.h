// The left-over staging folder is deleted off the UI thread when the window is
// first shown; every job waits for that deletion before it touches the folder.
// Process-wide; any thread.
#pragma once

#include <functional>

namespace orv::job {

// Marks the clean-up as pending at once (on the calling thread), then runs
// `removeFolder` on a thread of its own.
void BeginStagingCleanup(std::function<void()> removeFolder);

// Returns once no clean-up is pending; at once when none was begun.
void WaitForStagingCleanup();

}  // namespace orv::job
