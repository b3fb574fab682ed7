// What a worker thread holds of the update window. Every change goes to the UI
// thread and the call returns once it has been carried out; once the window is
// gone every call returns false at once and changes nothing. Copyable, any thread.
#pragma once

#include <memory>
#include <string>

#include "i18n/message_catalogue.h"
#include "win/ui_channel.h"
#include "win/worker_thread.h"

namespace orv::app {

class TFrmzelkaupdate;

class UpdateWindowLink {
 public:
  UpdateWindowLink() = default;
  UpdateWindowLink(std::shared_ptr<win::UiChannel> channel, TFrmzelkaupdate* window, std::wstring appDir,
                   i18n::MessageCatalogue messages);

  // Fixed when the window was created.
  const std::wstring& AppDir() const { return fixed_->appDir; }
  const i18n::MessageCatalogue& Messages() const { return fixed_->messages; }

  bool SendStatus(const std::wstring& line) const;
  // kind 1 deletes a file, 2 a folder with everything in it; other kinds do nothing.
  bool SendDelete(WPARAM kind, const std::wstring& path) const;
  bool SetProgress(int percent) const;
  bool SetFileNameLabel(const std::wstring& text) const;
  std::wstring ReadFileNameLabel() const;
  bool SetIdleButtons() const;
  std::wstring ReadLocalMainVersion() const;
  // The start-up check's three results, stored together.
  bool StoreCheckResults(const std::string& manifest, const std::wstring& localMainVersion,
                         const std::wstring& manifestUrl) const;
  // The update job `job` has ended: the window forgets it, unless it already
  // holds a newer job.
  bool ReportJobEnd(const win::WorkerThread* job) const;

 private:
  struct Fixed {
    std::wstring appDir;
    i18n::MessageCatalogue messages;
  };
  bool HandOver(std::function<void(TFrmzelkaupdate&)> work) const;

  std::shared_ptr<win::UiChannel> channel_;
  TFrmzelkaupdate* window_ = nullptr;  // touched only on the UI thread, through the channel
  std::shared_ptr<const Fixed> fixed_ = std::make_shared<const Fixed>();
};

}  // namespace orv::app
