#include "app/update_window.h"

#include "app/application.h"
#include "app/window_messages.h"
#include "base/build_identity.h"
#include "base/text_rules.h"
#include "client/language_choice.h"
#include "frame/frame_artwork.h"
#include "i18n/form_localizer.h"
#include "i18n/language_file.h"
#include "job/install/install_recovery.h"
#include "job/stage_progress.h"
#include "job/staging_cleanup.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/taskbar_list.h"
#include "win/temp_journal.h"

namespace orv::app {
namespace {

constexpr COLORREF kContentColour = RGB(0xFC, 0xFC, 0xFC);
constexpr COLORREF kButtonBarColour = RGB(0xF6, 0xFA, 0xFB);
constexpr COLORREF kLineColour = RGB(0, 0, 0);
constexpr int kButtonBarHeight = 32;
constexpr int kProgressStripHeight = 61;

}  // namespace

UpdateWindow::UpdateWindow(UpdateWindowServices services, std::wstring appDir)
    : AppDir(std::move(appDir)), services_(std::move(services)) {
  SetDesignSize(347, 249);
  SetCaption(kApplicationTitle);
}

UpdateWindow::~UpdateWindow() {
  // Workers that still run must find the window gone before the object goes.
  channel_->Detach();
  // The program's window goes last, after the job it waited for: the process ends here.
  if (endsMessageLoop_) win::LogEvent(L"[end] Orv_Update ends");
  // Lets go of the log file; a worker's later line opens it again.
  win::CloseDiagnosticLog();
}

UpdateWindowLink UpdateWindow::Link() {
  if (!link_) {
    link_ = std::make_unique<UpdateWindowLink>(channel_, this, AppDir, Messages, Application::Instance().Title());
  }
  return *link_;
}

UpdateWindow::ContentPlaces UpdateWindow::Places() const {
  const auto buttonAt = [this](int x) { return win::Bounds{Scale(x), Scale(5), Scale(63), Scale(24)}; };
  return ContentPlaces{{Scale(16), Scale(29), Scale(300), Scale(26)},
                       {Scale(90), Scale(7), 0, Scale(13)},
                       {Scale(11), Scale(7), Scale(313), Scale(91)},
                       {Scale(16), Scale(7), Scale(60), Scale(13)},
                       buttonAt(24),
                       buttonAt(96),
                       buttonAt(229)};
}

void UpdateWindow::CreateContent() {
  channel_->Attach(Handle());
  if (services_.createTaskbarProgress) taskbar_ = services_.createTaskbarProgress(Handle());
  const HFONT font = FormFont();
  using frame::artwork::PaintButtonFace;
  const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
  const ContentPlaces places = Places();

  pnlbackground.Create(Handle(), {}, kContentColour);
  Panel2.Create(pnlbackground.Handle(), {}, kContentColour);
  Panel3.Create(Panel2.Handle(), {}, kLineColour);
  propercent.Create(Panel2.Handle(), places.progress, font);
  Panel4.Create(pnlbackground.Handle(), {}, kButtonBarColour);
  Panel5.Create(Panel4.Handle(), {}, kLineColour);
  lblfilename.Create(Panel2.Handle(), places.fileName, L"", font, text, kContentColour);
  lblfilename.SetAutoSize(true);
  Panel6.Create(pnlbackground.Handle(), {}, kContentColour);
  // Screen readers name an edit box by the label just before it; this one takes no room.
  MemStatusName.Create(Panel6.Handle(), {}, L"升级状态", font, text, kContentColour);
  MemStatus.Create(Panel6.Handle(), places.log, font);
  lbldownload.Create(Panel2.Handle(), places.downloadLabel, L"正在下载：", font, text, kContentColour);
  btnstart.Create(Panel4.Handle(), places.start, L"更新", font, frame::artwork::kCaptionColour, kButtonBarColour,
                  &PaintButtonFace);
  btnstop.Create(Panel4.Handle(), places.stop, L"停止", font, frame::artwork::kCaptionColour, kButtonBarColour,
                 &PaintButtonFace);
  btnstartall.Create(Panel4.Handle(), places.startAll, L"全部更新", font, frame::artwork::kCaptionColour,
                     kButtonBarColour, &PaintButtonFace);
  btnstop.SetEnabled(false);
  ::SetWindowLongPtrW(btnstart.Handle(), GWLP_ID, kStartButtonId);
  ::SetWindowLongPtrW(btnstop.Handle(), GWLP_ID, kStopButtonId);
  ::SetWindowLongPtrW(btnstartall.Handle(), GWLP_ID, kStartAllButtonId);

  btnstart.OnClick([this] { btnstartClick(); });
  btnstop.OnClick([this] { btnstopClick(); });
  btnstartall.OnClick([this] { btnstartallClick(); });

  AddComponent(L"pnlbackground", &pnlbackground);
  AddComponent(L"Panel2", &Panel2);
  AddComponent(L"Panel3", &Panel3);
  AddComponent(L"propercent", &propercent);
  AddComponent(L"Panel4", &Panel4);
  AddComponent(L"Panel5", &Panel5);
  AddComponent(L"lblfilename", &lblfilename);
  AddComponent(L"Panel6", &Panel6);
  AddComponent(L"MemStatus", &MemStatus);
  AddComponent(L"lbldownload", &lbldownload);
  AddComponent(L"TcpClientTest", nullptr);
  AddComponent(L"btnstart", &btnstart);
  AddComponent(L"btnstop", &btnstop);
  AddComponent(L"btnstartall", &btnstartall);
}

void UpdateWindow::PlaceContent() {
  const ContentPlaces places = Places();
  propercent.SetBounds(places.progress);
  // The file name label keeps the size its text gives it.
  const win::Bounds fileName = lblfilename.GetBounds();
  lblfilename.SetBounds({places.fileName.x, places.fileName.y, fileName.width, fileName.height});
  MemStatus.SetBounds(places.log);
  lbldownload.SetBounds(places.downloadLabel);
  btnstart.SetBounds(places.start);
  btnstop.SetBounds(places.stop);
  btnstartall.SetBounds(places.startAll);
}

void UpdateWindow::LayoutContent(const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const int buttonBar = Scale(kButtonBarHeight);
  const int strip = Scale(kProgressStripHeight);
  const int line = Scale(1);
  pnlbackground.SetBounds({area.left, area.top, width, height});
  Panel4.SetBounds({0, height - buttonBar, width, buttonBar});
  Panel5.SetBounds({0, 0, width, line});
  Panel2.SetBounds({0, height - buttonBar - strip, width, strip});
  Panel3.SetBounds({0, 0, width, line});
  Panel6.SetBounds({0, 0, width, height - buttonBar - strip});
}

std::wstring UpdateWindow::LanguageFilePath(const std::wstring& languageFile) const {
  return AppDir + L"language\\" + languageFile;
}

void UpdateWindow::LoadMessageCatalogue(const i18n::LanguageFile& file) {
  Application::Instance().SetTitle(i18n::ReadApplicationTitle(file, Application::Instance().Title()));
  Messages = i18n::LoadMessageCatalogue(file);
}

void UpdateWindow::FormCreate() {
  Tfrmbasenosize::FormCreate();
  if (AppDir.empty()) AppDir = win::ExecutableFolder();
  win::SetDiagnosticLog(AppDir + L"Orv_Update.log");
  win::SetTempJournal(AppDir + L"Orv_Update.journal");
  win::LogEvent(L"[start] Orv_Update " + std::wstring(build::UpdaterVersion()) + L" in " + AppDir);
  LanguageFile = client::ChooseLanguageFile(client::ReadLanguageName(AppDir));
  // One reading of the language file gives the messages and the window's texts.
  const i18n::LanguageFile file = i18n::LanguageFile::Load(LanguageFilePath(LanguageFile));
  LoadMessageCatalogue(file);
  i18n::LocalizeForm(*this, L"UpdateMain", file);
  MemStatusName.SetText(file.Read(L"UpdateMain", L"MemStatus.label", MemStatusName.Text()));
  rzlbltitle.SetCaption(Caption());
  VersionChecked = false;
}

void UpdateWindow::FormShow() {
  if (VersionChecked || startUpWorkPosted_) return;
  // The window is not on screen yet while it is told it will be; the work
  // (and the libraries it loads) waits until it has been shown and painted.
  startUpWorkPosted_ = ::PostMessageW(Handle(), WM_STARTUPWORK, 0, 0) != FALSE;
  if (!startUpWorkPosted_) BeginStartUpWork();
}

void UpdateWindow::BeginStartUpWork() {
  if (VersionChecked) return;
  // What a killed run left beside the client's files is finished or undone
  // first: the installation is one release before anything is offered.
  for (const std::wstring& line : job::RecoverInterruptedInstall(job::InstallationFolderOf(AppDir))) {
    win::LogEvent(line);
  }
  for (const std::wstring& line : job::RemoveUpdaterLeftovers(AppDir)) win::LogEvent(line);
  // Off the UI thread, so that the window shows at once; jobs wait for it.
  job::BeginStagingCleanup([folder = AppDir + L"DownLoad", title = Messages.Psldeletingdir] {
    win::DeleteFolderTree(folder, title);
  });
  if (services_.startVersionCheck) VersionCheck = services_.startVersionCheck(Link());
  VersionChecked = true;
}

bool UpdateWindow::FormCloseQuery() {
  try {
    // The start-up check's transfer stops too; it cannot hold the window.
    if (auto check = VersionCheck.lock()) check->Terminate();
    const std::shared_ptr<win::WorkerThread> job = UpdateJob.lock();
    // Stopped first, then asked: a job entering its install stage marks that
    // before it reads the stop mark, so one of the two always sees the other.
    if (job && !job->Terminated()) job->Terminate();
    if (job && job->InProtectedPart()) {
      // An install is never cut off: the window closes once it has ended.
      closePending_ = true;
      ::SetTimer(Handle(), kCloseTimerId, kCloseTimerMs, nullptr);
      return false;
    }
    Link().SendDelete(kDeleteFolder, AppDir + L"DownLoad");
  } catch (...) {
  }
  return true;
}

void UpdateWindow::AddStatusLine(const std::wstring& line) {
  win::LogEvent(line);
  MemStatus.AppendLine(line);
}

void UpdateWindow::WaitForJobEnd(unsigned timeoutMs) const {
  const std::shared_ptr<win::WorkerThread> job = UpdateJob.lock();
  const ULONGLONG start = ::GetTickCount64();
  while (job && !job->Finished() && ::GetTickCount64() - start < timeoutMs) ::Sleep(10);
}

void UpdateWindow::StartUpdate(bool updateAll) {
  ShowTaskbarProgress(job::NextProgressState(taskbarState_, job::RunEvent::kJobStarts), 0);
  if (services_.disconnectProbe) services_.disconnectProbe();
  if (!PrefetchedRelease) {
    MemStatus.Clear();
    LocalMainVersion = services_.readLocalMainVersion ? services_.readLocalMainVersion(AppDir) : std::wstring();
    ManifestUrl = services_.resolveManifestUrl ? services_.resolveManifestUrl(*this) : std::wstring();
  }
  if (services_.startJob) UpdateJob = services_.startJob(Link(), JobRequest{ManifestUrl, PrefetchedRelease, updateAll});
  SetBusyButtons();
}

void UpdateWindow::btnstartClick() { StartUpdate(false); }
void UpdateWindow::btnstartallClick() { StartUpdate(true); }

void UpdateWindow::btnstopClick() {
  try {
    if (auto job = UpdateJob.lock(); job && !job->Terminated()) job->Terminate();
  } catch (...) {
  }
  ShowTaskbarProgress(job::NextProgressState(taskbarState_, job::RunEvent::kStopped), taskbarPermille_);
  AddStatusLine(Messages.Pslupdatestop);
  SetIdleButtons();
}

void UpdateWindow::RzsbtncloseClick() {
  Tfrmbasenosize::RzsbtncloseClick();
  ::PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void UpdateWindow::SetIdleButtons() {
  btnstart.SetEnabled(true);
  btnstartall.SetEnabled(true);
  // The focus that was on 停止 (or lost) goes back to 更新; a control the
  // user chose meanwhile keeps it.
  const HWND focused = FocusedControl();
  if (focused == nullptr || focused == btnstop.Handle()) FocusControl(btnstart.Handle());
  btnstop.SetEnabled(false);
}

void UpdateWindow::SetBusyButtons() {
  btnstop.SetEnabled(true);
  // A disabled button loses the focus; 停止 takes it, so that the keyboard can stop the job.
  const HWND focused = FocusedControl();
  if (focused == nullptr || focused == btnstart.Handle() || focused == btnstartall.Handle()) {
    FocusControl(btnstop.Handle());
  }
  btnstart.SetEnabled(false);
  btnstartall.SetEnabled(false);
}

void UpdateWindow::TakeKeyboardBack() {
  if (!::IsWindowVisible(Handle()) || ::IsIconic(Handle())) return;
  // Allowed: the answer was this process's input. Activation restores the focus it had.
  ::SetForegroundWindow(Handle());
  if (FocusedControl() == nullptr) FocusControl(btnstop.Enabled() ? btnstop.Handle() : btnstart.Handle());
}

void UpdateWindow::ShowCentred() {
  RECT window{};
  ::GetWindowRect(Handle(), &window);
  const POINT corner = win::CentredInWorkArea(window.right - window.left, window.bottom - window.top);
  // A window made centred stays where it is.
  if (corner.x != window.left || corner.y != window.top) {
    ::SetWindowPos(Handle(), nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  ::ShowWindow(Handle(), SW_SHOW);
  ::UpdateWindow(Handle());
}

LRESULT UpdateWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == win::TaskbarButtonCreatedMessage() && message != 0) {
    if (taskbar_) taskbar_->ButtonCreated();
    return 0;
  }
  switch (message) {
    case WM_UPDATESTATUS:
    case WM_DELETEFILES:
    case WM_HANDOVER:
      channel_->Dispatch(message, wParam, lParam);
      return 0;
    case WM_SHOWWINDOW:
      if (wParam) FormShow();
      break;
    case WM_STARTUPWORK:
      BeginStartUpWork();
      return 0;
    case WM_CLOSE:
      if (FormCloseQuery()) ::DestroyWindow(Handle());
      return 0;
    case WM_TIMER:
      if (wParam == kCloseTimerId) {
        const std::shared_ptr<win::WorkerThread> job = UpdateJob.lock();
        if (closePending_ && !(job && job->InProtectedPart())) {
          ::KillTimer(Handle(), kCloseTimerId);
          closePending_ = false;
          ::PostMessageW(Handle(), WM_CLOSE, 0, 0);
        }
        return 0;
      }
      break;
    case WM_DESTROY:
      win::LogEvent(L"[end] the window closes");
      channel_->Detach();
      if (endsMessageLoop_) ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return Tfrmbasenosize::HandleMessage(message, wParam, lParam);
}

}  // namespace orv::app
