/*
 * Drives the update window on a temporary installation through creation, showing, start, stop and
 * close, and checks its layout, texts, tooltips and button states. Settings, language files and
 * service hooks have to be in place before CreateUpdateWindow, because the window takes them up as
 * it is built; tests with several cases therefore destroy it between them. Starts go to a waiting
 * job that idles until it is marked to end, so the window's part can be checked without a
 * download. What other threads hand over arrives only while the test pumps messages. The
 * application title belongs to the whole process, so tests that change it set it back.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <iterator>
#include <string>
#include <vector>

#include "job/staging_cleanup.h"

#include "app/application.h"
#include "support/temp_folder.h"
#include "update_window_fixture.h"

namespace orv::test {
namespace {

using app::UpdateWindow;

win::Bounds BoundsOf(const win::Control& control) { return control.GetBounds(); }

// Positions are relative to the containing control, not to the window. The name goes into every
// message, because a failure here would otherwise not tell which control is off.
void ExpectBounds(const win::Control& control, int x, int y, int w, int h, const char* name) {
  const win::Bounds b = BoundsOf(control);
  EXPECT_EQ(b.x, x) << name;
  EXPECT_EQ(b.y, y) << name;
  EXPECT_EQ(b.width, w) << name;
  EXPECT_EQ(b.height, h) << name;
}

TEST_F(UpdateWindowTest, LayoutMatchesTheDesign) {
  CreateUpdateWindow();
  EXPECT_EQ(window->ClientWidth(), 347);
  EXPECT_EQ(window->ClientHeight(), 249);
  // The content area leaves a margin of 2 at the sides and the bottom and 29 above: 2 + 343 + 2 =
  // 347 and 29 + 218 + 2 = 249. Inside it the three strips fill the height: 125 + 61 + 32 = 218. A
  // change to one strip has to be balanced in the others.
  ExpectBounds(window->pnlbackground, 2, 29, 343, 218, "content area");
  ExpectBounds(window->Panel6, 0, 0, 343, 125, "log area");
  ExpectBounds(window->MemStatus, 11, 7, 313, 91, "MemStatus");
  ExpectBounds(window->Panel2, 0, 125, 343, 61, "progress strip");
  ExpectBounds(window->Panel3, 0, 0, 343, 1, "progress strip line");
  ExpectBounds(window->lbldownload, 16, 7, 60, 13, "lbldownload");
  EXPECT_EQ(BoundsOf(window->lblfilename).x, 90);
  EXPECT_EQ(BoundsOf(window->lblfilename).y, 7);
  EXPECT_EQ(BoundsOf(window->lblfilename).width, 0) << "empty label is as wide as its text";
  ExpectBounds(window->propercent, 16, 29, 300, 26, "propercent");
  ExpectBounds(window->Panel4, 0, 186, 343, 32, "button bar");
  ExpectBounds(window->Panel5, 0, 0, 343, 1, "button bar line");
  ExpectBounds(window->btnstart, 24, 5, 63, 24, "btnstart");
  ExpectBounds(window->btnstop, 96, 5, 63, 24, "btnstop");
  ExpectBounds(window->btnstartall, 229, 5, 63, 24, "btnstartall");
  EXPECT_EQ(window->propercent.Percent(), 0);
  EXPECT_EQ(window->propercent.Text(), L"0%");
}

TEST_F(UpdateWindowTest, ShowsCentredOnTheWorkArea) {
  CreateUpdateWindow();
  window->ShowCentred();
  RECT work{}, placed{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::GetWindowRect(window->Handle(), &placed);
  // The middles are compared and not the edges, so the test holds for any screen size. Halving
  // whole numbers may round the two sides differently, hence the tolerance of one pixel.
  EXPECT_NEAR((placed.left + placed.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((placed.top + placed.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST_F(UpdateWindowTest, WithoutSettingsOrLanguageFileTheDesignTextsAndDefaultsHold) {
  CreateUpdateWindow();
  // This is the name the window falls back to, not proof of a file: the temporary installation has
  // none, and the texts below come from the design.
  EXPECT_EQ(window->LanguageFile, L"chinese.ini");
  EXPECT_EQ(window->AppDir, tree.AppDir());
  EXPECT_EQ(window->Caption(), L"沃柯Orv升级");
  EXPECT_EQ(window->rzlbltitle.Text(), L"沃柯Orv升级") << "the title label ends as the caption";
  EXPECT_EQ(window->btnstart.Text(), L"更新");
  EXPECT_EQ(window->btnstop.Text(), L"停止");
  EXPECT_EQ(window->btnstartall.Text(), L"全部更新");
  EXPECT_EQ(window->lbldownload.Text(), L"正在下载：");
  EXPECT_EQ(window->Messages.Pslupdatestop, L"升级中止!");
  EXPECT_EQ(app::Application::Instance().Title(), L"沃柯Orv升级");
  // The check belongs to the first showing of the window, and this one has only been created.
  EXPECT_FALSE(window->VersionChecked);
}

TEST_F(UpdateWindowTest, LanguageChoiceFromOrvIni) {
  struct Case {
    const char* ini;
    const wchar_t* expected;
  };
  // There are two fallbacks: a name key that is present but blank gives CHS.ini, while a missing
  // section or key gives chinese.ini. Section and key names are matched without regard to case.
  const Case cases[] = {
      {"[language]\r\nname=\r\n", L"CHS.ini"},
      {"[language]\r\nname=  \t\r\n", L"CHS.ini"},
      {"[LANGUAGE]\r\nNAME=english.ini\r\n", L"english.ini"},
      {"[other]\r\nname=x.ini\r\n", L"chinese.ini"},
      {"\x00\xFF\xFE garbage \x01\x02", L"chinese.ini"},
  };
  for (const Case& c : cases) {
    tree.WriteOrvIni(c.ini);
    CreateUpdateWindow();
    EXPECT_EQ(window->LanguageFile, c.expected) << c.ini;
    // The settings are read at creation only, so the next case needs a new window.
    window.reset();
  }
}

TEST_F(UpdateWindowTest, BrokenLanguageFilesGiveTheDefaults) {
  std::string garbage;
  // 7919 is odd, so its multiples run through all 256 byte values before they repeat. The garbage
  // thus holds zero bytes, control characters and line ends, and it is the same in every run.
  for (int i = 0; i < 70000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  const std::string longLine = "[custom]\r\nPslupdatestop=" + std::string(1 << 20, 'x');
  // The four files are an empty one, the garbage, and two with a single value of 1048576
  // characters, one for a button caption and one for a message.
  const std::string cases[] = {std::string(), garbage, "[UpdateMain]\r\nbtnstart.caption=" + std::string(1 << 20, 'y'),
                               longLine};
  tree.WriteOrvIni("[language]\r\nname=broken.ini\r\n");
  for (const std::string& bytes : cases) {
    tree.WriteLanguageFile(L"broken.ini", bytes);
    CreateUpdateWindow();
    EXPECT_EQ(window->Caption(), L"沃柯Orv升级");
    EXPECT_EQ(window->btnstop.Text(), L"停止");
    // An overlong value may be cut but must not be taken whole: of its 1048576 characters at most
    // 2047 may reach the button. The other cases pass with the short default text.
    EXPECT_LE(window->btnstart.Text().size(), 2047u);
    EXPECT_LE(window->Messages.Pslupdatestop.size(), 2047u);
    window.reset();
  }
}

TEST_F(UpdateWindowTest, FormTextKeysApplyToLabelsAndButtonsOnly) {
  tree.WriteOrvIni("[language]\r\nname=test.ini\r\n");
  tree.WriteLanguageFile(L"test.ini",
                         "[UpdateMain]\r\n"
                         "Form_caption=Caption X\r\n"
                         "rzlbltitle.caption=Not kept\r\n"
                         "btnstart.caption=Go\r\n"
                         "btnstart.hint=Starts it\r\n"
                         "btnstop.caption=\r\n"
                         "lbldownload.caption=DL:\r\n"
                         "lbldownload.hint=no effect\r\n"
                         "MemStatus.caption=no effect\r\n"
                         "pnlbackground.caption=no effect\r\n"
                         "Unknown.caption=no effect\r\n");
  CreateUpdateWindow();
  EXPECT_EQ(window->Caption(), L"Caption X");
  // The label's own key is in the file, but the title label is set to the form's caption last, so
  // "Not kept" must not survive.
  EXPECT_EQ(window->rzlbltitle.Text(), L"Caption X");
  EXPECT_EQ(window->btnstart.Text(), L"Go");
  EXPECT_EQ(window->btnstart.Hint(), L"Starts it");
  EXPECT_EQ(window->btnstop.Text(), L"") << "an empty value sets an empty caption";
  EXPECT_EQ(window->btnstop.Hint(), L"");
  // The file has no key for this button, so it keeps its design text. That differs from btnstop,
  // whose key is present with an empty value.
  EXPECT_EQ(window->btnstartall.Text(), L"全部更新");
  EXPECT_EQ(window->lbldownload.Text(), L"DL:");
  // The log and the panels have a text too, but caption keys do not apply to them, so it stays
  // empty.
  EXPECT_EQ(window->MemStatus.Text(), L"");
  EXPECT_EQ(window->pnlbackground.Text(), L"");
}

// The tooltip windows of `owner`'s thread that it owns.
std::vector<HWND> TooltipsOwnedBy(HWND owner) {
  // The callback is a plain function pointer and cannot capture anything, so the owner to look for
  // and the list of hits travel together through its one parameter.
  struct Search {
    HWND owner;
    std::vector<HWND> found;
  } search{owner, {}};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND candidate, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        wchar_t name[64] = {};
        ::GetClassNameW(candidate, name, 64);
        // The owner is compared as well as the class, because the thread may have tooltip windows
        // that belong to other windows.
        if (::GetWindow(candidate, GW_OWNER) == s.owner && std::wstring(name) == TOOLTIPS_CLASSW) {
          s.found.push_back(candidate);
        }
        // Returning TRUE keeps the enumeration going after a hit; the callers count the tooltips,
        // so a second one must not be missed.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A tooltip finds its text by the pair of parent window and id, and here the id is the button's
// own handle. Both must match what the button registered; if they do not, the buffer stays empty
// and so does the result.
std::wstring TipText(HWND tooltip, HWND button) {
  wchar_t text[256] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = ::GetParent(button);
  tool.uId = reinterpret_cast<UINT_PTR>(button);
  tool.lpszText = text;
  ::SendMessageW(tooltip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  return text;
}

TEST_F(UpdateWindowTest, AHintReachesItsTooltipWhenThePointerFirstComes) {
  tree.WriteOrvIni("[language]\r\nname=test.ini\r\n");
  tree.WriteLanguageFile(L"test.ini", "[UpdateMain]\r\nbtnstart.hint=Starts it\r\nbtnstop.hint=\r\n");
  CreateUpdateWindow();
  // Tooltip windows are made on demand, so creating the form must not leave any behind, even
  // though one button already has a hint.
  EXPECT_TRUE(TooltipsOwnedBy(window->Handle()).empty()) << "no tooltip window is made with the form";

  // A button without a hint never gets one.
  ::SendMessageW(window->btnstop.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  EXPECT_TRUE(TooltipsOwnedBy(window->Handle()).empty());

  ::SendMessageW(window->btnstart.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  std::vector<HWND> tips = TooltipsOwnedBy(window->Handle());
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(TipText(tips[0], window->btnstart.Handle()), L"Starts it");

  // Later moves reuse it; a new hint replaces the text it shows.
  ::SendMessageW(window->btnstart.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
  // The tooltip exists by now, so the new hint has to be passed on to it at once; no further
  // pointer move is made before the text is read.
  window->btnstart.SetHint(L"Now this");
  tips = TooltipsOwnedBy(window->Handle());
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(TipText(tips[0], window->btnstart.Handle()), L"Now this");
}

TEST_F(UpdateWindowTest, ApplicationTitleFromTheLanguageFile) {
  tree.WriteOrvIni("[language]\r\nname=t.ini\r\n");
  tree.WriteLanguageFile(L"t.ini", "[custom]\r\nApplication_Title=Orv Updater\r\n");
  CreateUpdateWindow();
  EXPECT_EQ(app::Application::Instance().Title(), L"Orv Updater");
  // The title lives in the one Application object, and a later test expects the default there.
  app::Application::Instance().SetTitle(app::kApplicationTitle);
}

TEST_F(UpdateWindowTest, EnglishFileSwitchesEveryText) {
  tree.WriteOrvIni("[language]\r\nname=english.ini\r\n");
  tree.CopyShippedLanguageFile(L"english.ini");
  CreateUpdateWindow();
  // The design texts that an untranslated control would still show.
  const std::wstring chineseTexts[] = {L"沃柯Orv升级", L"更新", L"停止", L"全部更新", L"正在下载："};
  const std::wstring shown[] = {window->Caption(), window->rzlbltitle.Text(), window->btnstart.Text(),
                                window->btnstop.Text(), window->btnstartall.Text(), window->lbldownload.Text(),
                                app::Application::Instance().Title()};
  for (const std::wstring& text : shown) {
    EXPECT_FALSE(text.empty());
    for (const std::wstring& chinese : chineseTexts) EXPECT_NE(text, chinese);
    // Chinese characters, and full-width marks such as the one that ends many of the Chinese log
    // lines, lie above this code, so one leftover character is enough to fail.
    for (wchar_t c : text) EXPECT_LT(c, 0x2E80) << "no CJK text left in " << text.size();
  }
  // Walks the table of message keys through its member pointers, so a message added to that table
  // is checked without a change here.
  for (const auto& key : i18n::MessageKeys()) {
    const std::wstring& message = window->Messages.*(key.member);
    EXPECT_FALSE(message.empty());
    for (wchar_t c : message) EXPECT_LT(c, 0x2E80);
  }
  app::Application::Instance().SetTitle(app::kApplicationTitle);
}

TEST_F(UpdateWindowTest, FirstShowDeletesStagingFolderAndStartsTheCheckOnce) {
  int checks = 0;
  // Only the start of the check is counted; the empty pointer means that no thread runs and
  // nothing is delivered later.
  services.startVersionCheck = [&](const app::UpdateWindowLink&) {
    ++checks;
    return std::shared_ptr<win::WorkerThread>();
  };
  CreateUpdateWindow();
  // The file lies in a subfolder, so the deletion has to clear the staging folder at depth and not
  // only its top level.
  ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"DownLoad\\sub\\a.dll", "x"));
  ::ShowWindow(window->Handle(), SW_SHOW);
  // Nothing starts while the window is being shown; the message loop then
  // starts it.
  EXPECT_EQ(checks, 0);
  PumpPending();
  // Deleted off the UI thread; a job waits for it as the test does here.
  job::WaitForStagingCleanup();
  EXPECT_FALSE(FolderExists(tree.AppDir() + L"DownLoad"));
  EXPECT_TRUE(window->VersionChecked);
  EXPECT_EQ(checks, 1);

  // The staging folder is filled again, so a second clean-up on showing the window would be
  // noticed.
  ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"DownLoad\\a.dll", "x"));
  ::ShowWindow(window->Handle(), SW_HIDE);
  ::ShowWindow(window->Handle(), SW_SHOW);
  PumpPending();
  job::WaitForStagingCleanup();
  EXPECT_TRUE(FileExists(tree.AppDir() + L"DownLoad\\a.dll")) << "hiding and showing again deletes nothing";
  EXPECT_EQ(checks, 1);
}

TEST_F(UpdateWindowTest, ButtonStatesFollowStartAndStop) {
  UseWaitingJobs();
  CreateUpdateWindow();
  EXPECT_TRUE(window->btnstart.Enabled());
  EXPECT_FALSE(window->btnstop.Enabled());
  EXPECT_TRUE(window->btnstartall.Enabled());

  // The states are read right after each click without pumping, so the handlers themselves must
  // set them and not the job. Start and start-all are locked together, and stop is always their
  // opposite.
  window->btnstartClick();
  EXPECT_FALSE(window->btnstart.Enabled());
  EXPECT_TRUE(window->btnstop.Enabled());
  EXPECT_FALSE(window->btnstartall.Enabled());

  window->btnstopClick();
  EXPECT_TRUE(window->btnstart.Enabled());
  EXPECT_FALSE(window->btnstop.Enabled());
  EXPECT_TRUE(window->btnstartall.Enabled());
}

TEST_F(UpdateWindowTest, StopMarksTheJobWithoutWaitingAndLogsTheLine) {
  UseWaitingJobs();
  CreateUpdateWindow();
  window->MemStatus.AppendLine(L"before");
  window->btnstartallClick();
  // This strong reference keeps the job alive to the end of the test. The window's weak UpdateJob
  // can therefore expire below only because the window resets it, not because the job was freed.
  auto job = lastJob.lock();
  ASSERT_TRUE(job);
  EXPECT_FALSE(window->UpdateJob.expired());
  EXPECT_TRUE(lastRequest.updateAll);

  window->btnstopClick();
  // Checked before any pumping: the click has only set the mark, and the job may still be running.
  EXPECT_TRUE(job->Terminated());
  EXPECT_EQ(window->MemStatus.Lines().back(), L"升级中止!");
  // The job reports its end through the window, which then forgets it.
  EXPECT_TRUE(PumpUntil([&] { return window->UpdateJob.expired(); }));
  EXPECT_TRUE(PumpUntil([&] { return job->ended.load(); }));
}

TEST_F(UpdateWindowTest, StopWithoutAJobOnlyLogsAndIdles) {
  CreateUpdateWindow();
  // UpdateJob points to nothing here, so the handler must do without a job and still write its
  // line and leave the buttons ready.
  window->btnstopClick();
  ASSERT_EQ(window->MemStatus.Lines().size(), 1u);
  EXPECT_EQ(window->MemStatus.Lines()[0], L"升级中止!");
  EXPECT_TRUE(window->btnstart.Enabled());
}

TEST_F(UpdateWindowTest, CloseDeletesStagingFolderMarksTheJobAndDestroysTheWindow) {
  UseWaitingJobs();
  CreateUpdateWindow();
  window->btnstartClick();
  auto job = lastJob.lock();
  ASSERT_TRUE(job);
  ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"DownLoad\\a.dll", "x"));
  ::SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
  // The message is sent and not posted, so the window is already destroyed when the call returns.
  // The UpdateWindow object itself lives on, which is why its handle can still be asked for.
  EXPECT_EQ(window->Handle(), nullptr);
  // No wait for the clean-up is needed, unlike after the first showing: on closing, the folder is
  // gone before the call returns.
  EXPECT_FALSE(FolderExists(tree.AppDir() + L"DownLoad"));
  EXPECT_TRUE(job->Terminated());
  // The job's end report finds the window gone and does nothing.
  EXPECT_TRUE(PumpUntil([&] { return job->ended.load(); }));
}

TEST_F(UpdateWindowTest, CloseWithoutAJobAndByTheCloseButton) {
  CreateUpdateWindow();
  ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"DownLoad\\a.dll", "x"));
  window->Rzsbtnclose.Click();
  // The button's click does not have to close the window within the call, so messages are pumped
  // until the handle is gone.
  EXPECT_TRUE(PumpUntil([&] { return window->Handle() == nullptr; }));
  EXPECT_FALSE(FolderExists(tree.AppDir() + L"DownLoad"));
}

TEST_F(UpdateWindowTest, StartWithoutPrefetchedManifestClearsLogAndResolvesAgain) {
  UseWaitingJobs();
  int probesClosed = 0;
  int resolutions = 0;
  services.disconnectProbe = [&] { ++probesClosed; };
  services.readLocalMainVersion = [](const std::wstring&) { return std::wstring(L"1.0"); };
  // Stands for finding the manifest's address. It is counted because a start without a prefetched
  // release has to do this anew, while a start with one must not do it at all.
  services.resolveManifestUrl = [&](app::UpdateWindow&) {
    ++resolutions;
    return std::wstring(L"http://127.0.0.1/OrvFGUpdate/Version.xml");
  };
  CreateUpdateWindow();
  window->MemStatus.AppendLine(L"old line");
  window->btnstartClick();
  EXPECT_EQ(probesClosed, 1);
  EXPECT_EQ(resolutions, 1);
  EXPECT_TRUE(window->MemStatus.Lines().empty());
  EXPECT_EQ(window->LocalMainVersion, L"1.0");
  EXPECT_EQ(lastRequest.manifestUrl, L"http://127.0.0.1/OrvFGUpdate/Version.xml");
  // Null tells the job that it has to fetch the manifest itself.
  EXPECT_EQ(lastRequest.prefetchedRelease, nullptr);
  // The plain start button asks for the ordinary update; btnstartall is the one that sets
  // updateAll.
  EXPECT_FALSE(lastRequest.updateAll);
}

TEST_F(UpdateWindowTest, StartWithPrefetchedManifestKeepsLogAndMakesNoProbe) {
  UseWaitingJobs();
  int probesClosed = 0;
  int resolutions = 0;
  services.disconnectProbe = [&] { ++probesClosed; };
  services.resolveManifestUrl = [&](app::UpdateWindow&) { ++resolutions; return std::wstring(); };
  CreateUpdateWindow();
  // The start-up check delivers its three results from its own thread.
  const app::UpdateWindowLink link = window->Link();
  bool stored = false;
  manifest::ReleaseTrust plain;
  // With verification switched off, the bare "<RootNode/>" is accepted without a signature, since
  // the test only needs some release to hand over.
  plain.verifies = false;
  auto release = std::make_shared<const manifest::Release>(
      std::move(*manifest::ReadRelease("<RootNode/>", plain, std::nullopt).release));
  // The results are stored from another thread, as in a real start-up, so the link has to bring
  // them over to the window's thread.
  std::thread check([&] { stored = link.StoreCheckResults(release, L"2.0", L"http://h/OrvFGUpdate/Version.xml"); });
  ASSERT_TRUE(PumpUntil([&] { return window->PrefetchedRelease != nullptr; }));
  // Join only after pumping: the handover needs this thread to process messages, so joining first
  // could block both. The result in stored may be read only after the join.
  check.join();
  EXPECT_TRUE(stored);
  window->MemStatus.AppendLine(L"check line");

  // Two rounds show that a start does not use the release up: after a stop, the next start hands
  // over the same object again.
  for (int round = 0; round < 2; ++round) {
    window->btnstartallClick();
    EXPECT_EQ(lastRequest.prefetchedRelease, release) << "the job is handed the check's release itself";
    EXPECT_EQ(lastRequest.manifestUrl, L"http://h/OrvFGUpdate/Version.xml");
    EXPECT_TRUE(lastRequest.updateAll);
    window->btnstopClick();
  }
  EXPECT_EQ(probesClosed, 2) << "the probe connection is closed on every start";
  EXPECT_EQ(resolutions, 0);
  EXPECT_EQ(window->LocalMainVersion, L"2.0");
  // A start that cleared the log would leave the stop line in first place instead.
  EXPECT_EQ(window->MemStatus.Lines().front(), L"check line");
}

}  // namespace
}  // namespace orv::test
