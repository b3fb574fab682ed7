// The update window: status log, progress strip and three buttons on the fixed
// size frame. It holds the state the worker threads share and carries out, on
// the UI thread, what they ask of it through an UpdateWindowLink.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/update_window_link.h"
#include "frame/frm_base_nosize.h"
#include "i18n/language_file.h"
#include "i18n/message_catalogue.h"
#include "manifest/release.h"
#include "win/taskbar_progress.h"
#include "win/ui_channel.h"
#include "win/widgets/led_progress_bar.h"
#include "win/widgets/log_box.h"
#include "win/worker_thread.h"

namespace orv::app {

// The update window's class name, by which other starts find it.
inline constexpr wchar_t kUpdateWindowClassName[] = L"TFrmzelkaupdate";

class UpdateWindow;

// What a start click hands to a new update job.
struct JobRequest {
  std::wstring manifestUrl;
  std::shared_ptr<const manifest::Release> prefetchedRelease;  // the window's, shared; null when there is none
  bool updateAll = false;
};

// The parts of the update that the window starts or asks for. The program
// wires the real ones; tests put their own in.
struct UpdateWindowServices {
  std::function<std::wstring(const std::wstring& appDir)> readLocalMainVersion;
  std::function<std::wstring(UpdateWindow& window)> resolveManifestUrl;
  std::function<void()> disconnectProbe;
  std::function<std::shared_ptr<win::WorkerThread>(const UpdateWindowLink& link, const JobRequest& request)> startJob;
  // Returns the started check, or null.
  std::function<std::shared_ptr<win::WorkerThread>(const UpdateWindowLink& link)> startVersionCheck;
  // The window's task-bar button progress, made once the window exists; none when empty.
  std::function<std::unique_ptr<win::TaskbarProgress>(HWND window)> createTaskbarProgress;
};

class UpdateWindow : public frame::Tfrmbasenosize {
 public:
  // `appDir` (with its trailing backslash) defaults to the executable's folder.
  explicit UpdateWindow(UpdateWindowServices services = {}, std::wstring appDir = {});
  ~UpdateWindow() override;

  // Controls, in declaration order after the frame's.
  win::Panel pnlbackground;
  win::Panel Panel2;
  win::Panel Panel3;
  win::LedProgressBar propercent;
  win::Panel Panel4;
  win::Panel Panel5;
  win::Label lblfilename;
  win::Panel Panel6;
  // The log box's name for screen readers: an unseen label just before it.
  win::Label MemStatusName;
  win::LogBox MemStatus;
  win::Label lbldownload;
  win::BitmapButton btnstart;
  win::BitmapButton btnstop;
  win::BitmapButton btnstartall;

  // State shared with the workers. AppDir, LanguageFile and Messages are fixed
  // by FormCreate; the rest is written on the UI thread only.
  bool VersionChecked = false;
  std::weak_ptr<win::WorkerThread> UpdateJob;
  std::weak_ptr<win::WorkerThread> VersionCheck;
  std::wstring LocalMainVersion;
  std::wstring LanguageFile;
  std::wstring ManifestUrl;
  std::wstring AppDir;
  // The release the start-up check fetched and read, shared with the jobs
  // that start from it; null when there is none.
  std::shared_ptr<const manifest::Release> PrefetchedRelease;
  i18n::MessageCatalogue Messages;

  // Event handlers (UI thread).
  void FormCreate() override;
  // The first showing: the start-up work follows once the window is on screen.
  void FormShow();
  // What the window does once first on screen: clears what a killed run left,
  // starts removing a left-over staging folder and starts the start-up check.
  void BeginStartUpWork();
  // Any close of the window. Refused only while an update is installing: the
  // window then closes by itself once the install has ended.
  bool FormCloseQuery();
  void btnstartClick();
  void btnstopClick();
  void btnstartallClick();
  void RzsbtncloseClick() override;

  // Appends a status line to the log box and the diagnostic log.
  void AddStatusLine(const std::wstring& line);
  // Waits, at most `timeoutMs`, until the update job has ended (after the window is gone).
  void WaitForJobEnd(unsigned timeoutMs) const;

  void SetIdleButtons();
  void SetBusyButtons();
  // After a question of the job's: to the front again, the focus where the
  // buttons put it (更新 when idle, 停止 while busy) unless a control of the
  // window already has it. A hidden or minimised window is left as it is.
  void TakeKeyboardBack();
  // The task-bar button shows `state` and `permille` thousandths done; only
  // what changes is passed on.
  void ShowTaskbarProgress(ProgressState state, int permille);
  ProgressState TaskbarState() const { return taskbarState_; }
  // Ends the message loop when the window is destroyed (the program's main window).
  void SetEndsMessageLoop(bool ends) { endsMessageLoop_ = ends; }
  // Shows the window centred on the screen.
  void ShowCentred();

  // The handle workers use to reach this window. Valid once FormCreate has run.
  UpdateWindowLink Link();

 protected:
  const wchar_t* WindowClassName() const override { return kUpdateWindowClassName; }
  void CreateContent() override;
  void PlaceContent() override;
  void LayoutContent(const RECT& contentArea) override;
  HWND InitialFocus() const override { return btnstart.Handle(); }
  const win::BitmapButton* DefaultButton() const override { return &btnstart; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class UpdateWindowLink;
  // Where the controls of fixed design bounds lie at the window's dpi.
  struct ContentPlaces {
    win::Bounds progress, fileName, log, downloadLabel, start, stop, startAll;
  };
  ContentPlaces Places() const;
  void StartUpdate(bool updateAll);
  void LoadMessageCatalogue(const i18n::LanguageFile& file);
  std::wstring LanguageFilePath(const std::wstring& languageFile) const;

  UpdateWindowServices services_;
  std::shared_ptr<win::UiChannel> channel_ = std::make_shared<win::UiChannel>();
  bool endsMessageLoop_ = false;
  bool startUpWorkPosted_ = false;
  static constexpr UINT_PTR kCloseTimerId = 0x4F52;
  static constexpr UINT kCloseTimerMs = 50;
  bool closePending_ = false;
  // Built on first use, after FormCreate has fixed AppDir and the messages.
  std::unique_ptr<UpdateWindowLink> link_;
  std::unique_ptr<win::TaskbarProgress> taskbar_;
  ProgressState taskbarState_ = ProgressState::kNone;
  int taskbarPermille_ = 0;
};

}  // namespace orv::app
