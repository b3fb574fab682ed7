// What the update job and the start-up check need of the update window. The
// window implements it; every call hands the change to the UI thread and
// returns once it has been carried out. Once the window is gone every call
// returns at once (false, or an empty text) and changes nothing. Any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/progress_state.h"
#include "i18n/message_catalogue.h"
#include "manifest/release.h"

namespace orv::win {
class WorkerThread;
}

namespace orv::job {

class JobWindow {
 public:
  virtual ~JobWindow() = default;

  // Fixed when the window was created; read freely.
  virtual const std::wstring& AppDir() const = 0;
  virtual const i18n::MessageCatalogue& Messages() const = 0;
  // The program's title, as the task bar shows it: the caption of its questions.
  virtual const std::wstring& Title() const = 0;

  virtual bool SendStatus(const std::wstring& line) const = 0;
  // Several lines in one hand-over, in order.
  virtual bool SendStatusLines(const std::vector<std::wstring>& lines) const = 0;
  virtual bool SetProgress(int percent) const = 0;
  virtual bool SetFileNameLabel(const std::wstring& text) const = 0;
  // The label shows `label`, then `line` joins the status log: one hand-over
  // for what a file's start changes on screen.
  virtual bool ShowFileWithStatus(const std::wstring& label, const std::wstring& line) const = 0;
  virtual bool SetIdleButtons() const = 0;
  // A question the job asked has been answered: its box had the keyboard and,
  // having no owner, leaves it to whatever window comes next. The window
  // comes to the front again with the focus on its own control.
  virtual bool TakeKeyboardBack() const = 0;
  // The task-bar button shows `state` and `permille` thousandths done (the
  // value is not shown in kNone). Dropped when `job` has been stopped by the
  // time the UI thread takes it: the stop has set the button's state.
  virtual bool ShowTaskbarProgress(const win::WorkerThread* job, ProgressState state, int permille) const = 0;
  virtual std::wstring ReadLocalMainVersion() const = 0;
  // The start-up check's three results, stored together: the release it read
  // (shared, not copied), the installed main version and the manifest's address.
  virtual bool StoreCheckResults(std::shared_ptr<const manifest::Release> release,
                                 const std::wstring& localMainVersion, const std::wstring& manifestUrl) const = 0;
  // The update job `job` has ended: the window forgets it, unless it already
  // holds a newer job.
  virtual bool ReportJobEnd(const win::WorkerThread* job) const = 0;
};

}  // namespace orv::job
