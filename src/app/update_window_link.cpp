/*
 * Carries calls from worker threads to the update window: each is packed as a closure and run
 * through the window's channel, whose messages the window dispatches on its UI thread. Closures
 * capture the caller's arguments by reference, which holds only because the caller waits in Run
 * until the work is over. The raw window pointer is used only inside such closures, and the window
 * detaches the channel before it goes.
 */
#include "app/update_window_link.h"

#include "app/update_window.h"
#include "app/window_messages.h"
#include "win/file_operations.h"

namespace orv::app {

// The texts are copied once into a shared constant block, so a worker can read them without
// crossing to the UI thread.
UpdateWindowLink::UpdateWindowLink(std::shared_ptr<win::UiChannel> channel, UpdateWindow* window,
                                   std::wstring appDir, i18n::MessageCatalogue messages, std::wstring title)
    : channel_(std::move(channel)),
      window_(window),
      fixed_(std::make_shared<const Fixed>(Fixed{std::move(appDir), std::move(messages), std::move(title)})) {}

bool UpdateWindowLink::HandOver(std::function<void(UpdateWindow&)> work) const {
  if (!channel_) return false;
  UpdateWindow* window = window_;
  return channel_->Run(WM_HANDOVER, 0, [window, &work] { work(*window); });
}

bool UpdateWindowLink::SendStatus(const std::wstring& line) const {
  if (!channel_) return false;
  UpdateWindow* window = window_;
  return channel_->Run(WM_UPDATESTATUS, 0, [window, &line] { window->AddStatusLine(line); });
}

bool UpdateWindowLink::SendStatusLines(const std::vector<std::wstring>& lines) const {
  if (!channel_) return false;
  // An empty batch succeeds without asking whether the window still exists.
  if (lines.empty()) return true;
  UpdateWindow* window = window_;
  return channel_->Run(WM_UPDATESTATUS, 0, [window, &lines] {
    for (const std::wstring& line : lines) window->AddStatusLine(line);
  });
}

bool UpdateWindowLink::SendDelete(WPARAM kind, const std::wstring& path) const {
  if (!channel_) return false;
  const std::wstring& title = fixed_->messages.Psldeletingdir;
  // The result tells of the hand-over, not of the deletion, whose outcome is dropped here. A kind
  // other than the two does nothing.
  return channel_->Run(WM_DELETEFILES, kind, [kind, &path, &title] {
    if (kind == kDeleteFile) {
      win::DeleteOneFile(path);
    } else if (kind == kDeleteFolder) {
      win::DeleteFolderTree(path, title);
    }
  });
}


bool UpdateWindowLink::SetProgress(int percent) const {
  return HandOver([percent](UpdateWindow& w) { w.propercent.SetPercent(percent); });
}

bool UpdateWindowLink::SetFileNameLabel(const std::wstring& text) const {
  return HandOver([&text](UpdateWindow& w) { w.lblfilename.SetCaption(text); });
}

bool UpdateWindowLink::ShowFileWithStatus(const std::wstring& label, const std::wstring& line) const {
  if (!channel_) return false;
  UpdateWindow* window = window_;
  return channel_->Run(WM_UPDATESTATUS, 0, [window, &label, &line] {
    window->lblfilename.SetCaption(label);
    window->AddStatusLine(line);
  });
}

// Empty when the work could not run, which looks the same as an empty label.
std::wstring UpdateWindowLink::ReadFileNameLabel() const {
  std::wstring text;
  HandOver([&text](UpdateWindow& w) { text = w.lblfilename.Text(); });
  return text;
}

bool UpdateWindowLink::SetIdleButtons() const {
  return HandOver([](UpdateWindow& w) { w.SetIdleButtons(); });
}

bool UpdateWindowLink::TakeKeyboardBack() const {
  return HandOver([](UpdateWindow& w) { w.TakeKeyboardBack(); });
}

bool UpdateWindowLink::ShowTaskbarProgress(const win::WorkerThread* job, ProgressState state, int permille) const {
  return HandOver([job, state, permille](UpdateWindow& w) {
    // The job is alive: it waits here. A stop taken before this keeps its state.
    if (job && job->Terminated()) return;
    w.ShowTaskbarProgress(state, permille);
  });
}

std::wstring UpdateWindowLink::ReadLocalMainVersion() const {
  std::wstring version;
  HandOver([&version](UpdateWindow& w) { version = w.LocalMainVersion; });
  return version;
}

bool UpdateWindowLink::StoreCheckResults(std::shared_ptr<const manifest::Release> release,
                                         const std::wstring& localMainVersion, const std::wstring& manifestUrl) const {
  // Set in one UI-thread step because StartUpdate skips reading the version and address once a
  // release is present; a click must not find the release without them.
  return HandOver([&](UpdateWindow& w) {
    w.PrefetchedRelease = std::move(release);
    w.LocalMainVersion = localMainVersion;
    w.ManifestUrl = manifestUrl;
  });
}

bool UpdateWindowLink::ReportJobEnd(const win::WorkerThread* job) const {
  return HandOver([job](UpdateWindow& w) {
    // A stopped job may end after its successor has started: if A reports while UpdateJob holds B,
    // the pointers differ and B stays reachable for stop and close.
    if (w.UpdateJob.lock().get() == job) w.UpdateJob.reset();
  });
}

}  // namespace orv::app
