// What a worker thread holds of the update window. Every change goes to the UI
// thread and the call returns once it has been carried out; once the window is
// gone every call returns false at once and changes nothing. Copyable, any thread.
#pragma once

#include <memory>
#include <string>

#include "i18n/message_catalogue.h"
#include "job/job_window.h"
#include "win/ui_channel.h"
#include "win/worker_thread.h"

namespace orv::app {

class UpdateWindow;

class UpdateWindowLink : public job::JobWindow {
 public:
  UpdateWindowLink() = default;
  UpdateWindowLink(std::shared_ptr<win::UiChannel> channel, UpdateWindow* window, std::wstring appDir,
                   i18n::MessageCatalogue messages, std::wstring title);

  // Fixed when the window was created.
  const std::wstring& AppDir() const override { return fixed_->appDir; }
  const i18n::MessageCatalogue& Messages() const override { return fixed_->messages; }
  const std::wstring& Title() const override { return fixed_->title; }

  bool SendStatus(const std::wstring& line) const override;
  bool SendStatusLines(const std::vector<std::wstring>& lines) const override;
  // kind 1 deletes a file, 2 a folder with everything in it; other kinds do nothing.
  bool SendDelete(WPARAM kind, const std::wstring& path) const;
  bool SetProgress(int percent) const override;
  bool SetFileNameLabel(const std::wstring& text) const override;
  bool ShowFileWithStatus(const std::wstring& label, const std::wstring& line) const override;
  std::wstring ReadFileNameLabel() const;
  bool SetIdleButtons() const override;
  bool TakeKeyboardBack() const override;
  bool ShowTaskbarProgress(const win::WorkerThread* job, ProgressState state, int permille) const override;
  std::wstring ReadLocalMainVersion() const override;
  bool StoreCheckResults(std::shared_ptr<const manifest::Release> release, const std::wstring& localMainVersion,
                         const std::wstring& manifestUrl) const override;
  bool ReportJobEnd(const win::WorkerThread* job) const override;
  // A copy for a worker to hold.
  std::shared_ptr<const job::JobWindow> Share() const { return std::make_shared<UpdateWindowLink>(*this); }

 private:
  struct Fixed {
    std::wstring appDir;
    i18n::MessageCatalogue messages;
    std::wstring title;
  };
  bool HandOver(std::function<void(UpdateWindow&)> work) const;

  std::shared_ptr<win::UiChannel> channel_;
  UpdateWindow* window_ = nullptr;  // touched only on the UI thread, through the channel
  std::shared_ptr<const Fixed> fixed_ = std::make_shared<const Fixed>();
};

}  // namespace orv::app
