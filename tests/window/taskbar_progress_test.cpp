// The task-bar button during a run: the download stage's whole progress and the
// state each end of a run leaves, recorded through the window's seam; and the
// system's own task-bar interface, where there is one, under a whole update.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "job_fixture.h"
#include "support/patterned_bytes.h"
#include "support/signed_release.h"
#include "support/zstd_fixtures.h"
#include "win/taskbar_list.h"

namespace orv::test {
namespace {

using enum ProgressState;
using Lines = std::vector<std::wstring>;

// One call through the window's task-bar seam, kept in arrival order so the tests can check when a
// state came relative to the values. Filter on isState, not on state: a SetValue entry carries
// kNone as filler, and a SetState entry carries zeros for done and total.
struct TaskbarCall {
  bool isState;  // SetState, else SetValue
  ProgressState state;
  std::uint64_t done;
  std::uint64_t total;
};

// The window owns the recorder through a unique_ptr, while the list is shared with the fixture, so
// the calls stay readable whatever becomes of the window.
class RecordingTaskbar : public win::TaskbarProgress {
 public:
  explicit RecordingTaskbar(std::shared_ptr<std::vector<TaskbarCall>> calls) : calls_(std::move(calls)) {}
  void SetState(ProgressState state) override { calls_->push_back({true, state, 0, 0}); }
  void SetValue(std::uint64_t done, std::uint64_t total) override { calls_->push_back({false, kNone, done, total}); }

 private:
  std::shared_ptr<std::vector<TaskbarCall>> calls_;
};

class TaskbarTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // The order matters: the old window goes, the factory is replaced, and only then is a window
    // made, so the one under test is built with the recording factory in place.
    window.reset();
    services.createTaskbarProgress = [this](HWND) -> std::unique_ptr<win::TaskbarProgress> {
      return std::make_unique<RecordingTaskbar>(calls);
    };
    CreateUpdateWindow();
  }

  std::vector<ProgressState> States() const {
    std::vector<ProgressState> states;
    for (const TaskbarCall& call : *calls) {
      if (call.isState) states.push_back(call.state);
    }
    return states;
  }
  // Keeps only the done part; ExpectRisingThousandths checks the totals against 1000 on the raw
  // calls.
  std::vector<std::uint64_t> Values() const {
    std::vector<std::uint64_t> values;
    for (const TaskbarCall& call : *calls) {
      if (!call.isState) values.push_back(call.done);
    }
    return values;
  }
  // Every value is in thousandths, and each one passed on is higher than the one before.
  void ExpectRisingThousandths(const char* what) const {
    const std::vector<std::uint64_t> values = Values();
    for (const TaskbarCall& call : *calls) {
      if (!call.isState) {
        EXPECT_EQ(call.total, 1000u) << what;
      }
    }
    // The search finds the first neighbours where the left is not smaller than the right, so a
    // repeat fails as a fall does: 0, 750, 750 is caught, 0, 750, 1000 passes. An empty list
    // passes too, so callers must check separately that values came.
    EXPECT_TRUE(std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end())
        << what << ": values rise";
  }
  // Resets the window before clearing the list, so that calls made by the reset are forgotten as
  // well. Clearing alone would leave the last case's state on the window.
  void ForgetCalls() {
    window->ShowTaskbarProgress(kNone, 0);
    calls->clear();
  }

  std::shared_ptr<std::vector<TaskbarCall>> calls = std::make_shared<std::vector<TaskbarCall>>();
};

TEST_F(TaskbarTest, ANormalRunRisesOverTheBytesOfAllFilesThenClears) {
  // Sizes chosen to tell bytes from files: 300000 * 1000 / 400000 is 750 after the first file,
  // where counting files would give 500.
  const std::string a(300000, 'a');
  const std::string b(100000, 'b');
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", a}, {"b.dat", "", "2.0", "files/b.dat", b}}));
  Publish(L"files\\a.dll", a);
  Publish(L"files\\b.dat", b);
  window->ShowCentred();
  PumpPending();
  EXPECT_TRUE(calls->empty()) << "nothing at start";

  answers = {false};
  RunJob();
  ASSERT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  // The exact list also shows that kNormal is passed on once, not again with each value.
  EXPECT_EQ(States(), (std::vector<ProgressState>{kNormal, kNone}));
  // Guards front() and back() below, which are undefined on an empty vector.
  ASSERT_FALSE(calls->empty());
  EXPECT_TRUE(calls->front().isState && calls->front().state == kNormal) << "the state comes before any value";
  EXPECT_TRUE(calls->back().isState && calls->back().state == kNone) << "cleared at the end";
  const std::vector<std::uint64_t> values = Values();
  ASSERT_GE(values.size(), 3u);
  EXPECT_EQ(values.front(), 0u);
  EXPECT_EQ(values.back(), 1000u);
  EXPECT_NE(std::find(values.begin(), values.end(), 750u), values.end())
      << "the first file is three quarters of the bytes, not half of the files";
  ExpectRisingThousandths("normal run");
  EXPECT_EQ(window->TaskbarState(), kNone);
}

// A file that comes compressed weighs the bytes that move for it.
TEST_F(TaskbarTest, AFileThatComesCompressedWeighsItsCompressedBytes) {
  const std::string a = TextLines(300000, 1);
  const std::string zst = ZstdCompressed(a);
  const std::string b = PatternedBytes(100000, 2);
  const std::string forms = "<size>" + std::to_string(a.size()) + "</size><sha256>" + Sha256Hex(a) +
                            "</sha256><zst>files/a.dll.zst</zst><zstsize>" + std::to_string(zst.size()) +
                            "</zstsize><zstsha256>" + Sha256Hex(zst) + "</zstsha256>";
  // The literal size must stay equal to the length of b, which is what the server holds and what
  // the expected share below divides by.
  const std::string plain = "<size>100000</size><sha256>" + Sha256Hex(b) + "</sha256>";
  PublishManifest(SignWithSequence(BuildManifest("2.0", {{"a.dll", "", "2.0", "files/a.dll", forms},
                                                         {"b.dat", "", "2.0", "files/b.dat", plain}})));
  // The plain file is published as well, so a successful run alone does not tell which form was
  // weighed; the value at the first file's end does.
  Publish(L"files\\a.dll", a);
  Publish(L"files\\a.dll.zst", zst);
  Publish(L"files\\b.dat", b);
  answers = {false};
  RunJob();
  ASSERT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  const std::vector<std::uint64_t> values = Values();
  // Integer division rounds down. If zst had 60000 bytes, the first file would end at 60000 * 1000
  // / 160000 = 375.
  const std::uint64_t atFirstEnd = zst.size() * 1000 / (zst.size() + b.size());
  EXPECT_NE(std::find(values.begin(), values.end(), atFirstEnd), values.end())
      << "the first file ends at its compressed share, " << atFirstEnd;
  ExpectRisingThousandths("compressed file");
}

TEST_F(TaskbarTest, AStopShowsPausedUntilTheNextStart) {
  const std::string big(400000, 'x');
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", big}}));
  Publish(L"files\\a.dll", big);
  // 400000 bytes in chunks of 1000 make 400 delayed steps. The wait below ends at 10 thousandths,
  // which is 4000 bytes or about four chunks, so the stop falls well inside the transfer.
  server.SetFault(L"/OrvFGUpdate/files/a.dll", "slow", "\"chunk\": 1000, \"delay\": 0.05");
  // Started by hand instead of through RunJob, because the test has to press stop while the job is
  // still running.
  auto started = win::WorkerThread::Start<job::UpdateJob>(Environment(), manifestUrl, "", false);
  window->UpdateJob = started;
  window->SetBusyButtons();
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::uint64_t> values = Values();
    return !values.empty() && values.back() >= 10;
  }, 20000)) << "the transfer moves the button";
  const std::uint64_t shown = Values().back();

  window->btnstopClick();
  // Counted straight after the click, before messages are pumped again, so that anything the job
  // still delivers shows up as a difference.
  const size_t callsAtStop = calls->size();
  ASSERT_GE(callsAtStop, 2u);
  EXPECT_TRUE(calls->back().isState && calls->back().state == kPaused);
  EXPECT_EQ(Values().back(), shown) << "the part done stays shown";
  // First the thread ends, then the pending messages are pumped; comparing the counts earlier
  // could miss a call still on its way to the window.
  ASSERT_TRUE(PumpUntil([&] { return started->Finished(); }, 20000));
  PumpPending();
  EXPECT_EQ(calls->size(), callsAtStop) << "the stopped job changes nothing after the stop";
  EXPECT_EQ(window->TaskbarState(), kPaused);
  EXPECT_EQ(Log().back(), L"升级中止!");

  window->btnstartClick();
  // Read without pumping, so the button must be cleared within the click itself, not by a later
  // message from the new job.
  EXPECT_EQ(States().back(), kNone) << "a new start clears the button";
}

TEST_F(TaskbarTest, ValuesOfAStoppedJobAreDropped) {
  // A shared link like the one a job reports through; the test calls it on its own thread and so
  // decides exactly which reports come before the stop and which after.
  const std::shared_ptr<const job::JobWindow> link = window->Link().Share();
  auto job = win::WorkerThread::Start<WaitingJob>(window->Link());
  lastJob = job;
  // Set before the first report, so the sender is the window's own job when its kNormal is
  // expected to show.
  window->UpdateJob = job;
  link->ShowTaskbarProgress(job.get(), kNormal, 100);
  EXPECT_EQ(window->TaskbarState(), kNormal);
  window->btnstopClick();
  const size_t callsAtStop = calls->size();
  // What a job hands over after the stop, when the UI thread takes it, is too late.
  link->ShowTaskbarProgress(job.get(), kNormal, 200);
  // A changed state is tried as well as a higher value, since an error arriving late must not
  // replace kPaused.
  link->ShowTaskbarProgress(job.get(), kError, 300);
  EXPECT_EQ(calls->size(), callsAtStop);
  EXPECT_EQ(window->TaskbarState(), kPaused);
}

TEST_F(TaskbarTest, AFailedFileShowsErrorToTheEnd) {
  const std::string a(1000, 'a');
  struct Case {
    const char* what;
    bool withDigest;
    std::string served;  // what the server holds for b.dat; empty: nothing
  };
  const Case cases[] = {
      {"missing on the server", true, ""},
      {"longer than the release says", true, "new b, and more than was signed"},
      {"without size and digest in the release", false, "new b"},
  };
  for (const Case& c : cases) {
    // The failing file is listed first and signed as 5 bytes beside the 1000 of a.dll, so nearly
    // the whole stage is still to come after the error.
    ReleaseFile failing{"b.dat", "", "2.0", "files/b.dat", "new b"};
    failing.withDigest = c.withDigest;
    PublishManifest(SignedManifest("2.0", 1, {failing, {"a.dll", "", "2.0", "files/a.dll", a}}));
    Publish(L"files\\a.dll", a);
    ::DeleteFileW((serverRoot.Path() + L"OrvFGUpdate\\files\\b.dat").c_str());
    // The previous case's b.dat has just been deleted, so an empty `served` really leaves the
    // server without the file.
    if (!c.served.empty()) Publish(L"files\\b.dat", c.served);
    // Needed in each round: the case before ends on kError, and its calls would otherwise be
    // counted here.
    ForgetCalls();
    window->MemStatus.Clear();
    RunJob();
    EXPECT_EQ(Log().back(), L"b.dat更新失败！") << c.what;
    EXPECT_EQ(States(), (std::vector<ProgressState>{kNormal, kError})) << c.what;
    ASSERT_FALSE(Values().empty()) << c.what;
    EXPECT_EQ(Values().back(), 1000u) << c.what << ": the rest of the stage still shows";
    EXPECT_FALSE(calls->back().isState) << c.what << ": the value moved on after the error";
    ExpectRisingThousandths(c.what);
    EXPECT_EQ(window->TaskbarState(), kError) << c.what;
  }
}

TEST_F(TaskbarTest, DecliningToCloseTheClientShowsPaused) {
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}}));
  Publish(L"files\\a.dll", "new a");
  WNDCLASSW clientClass{};
  clientClass.lpfnWndProc = &::DefWindowProcW;
  clientClass.lpszClassName = L"Tfrmzelkamain";
  ::RegisterClassW(&clientClass);
  // A window of the class registered above stands in for the running client. It has to exist
  // before RunJob and lasts until the handle leaves scope.
  win::WindowHandle fake(::CreateWindowExW(0, L"Tfrmzelkamain", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  answers = {false};
  RunJob();
  EXPECT_EQ(Log().back(), L"升级中止!");
  EXPECT_EQ(States(), (std::vector<ProgressState>{kNormal, kPaused}));
  // With kPaused as the last state, a full value shows that the download had finished before the
  // run was declined.
  EXPECT_EQ(Values().back(), 1000u);
}

TEST_F(TaskbarTest, RunsThatNeverDownloadShowNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string prefetched;
  };
  // The cases share one window and run in order, and the calls are never cleared between them, so
  // a call made in one case fails the later ones too.
  const Case cases[] = {
      {"already the newest", [this] {
         // Equal to the version in the manifest published next, which leaves nothing to update.
         window->LocalMainVersion = L"2.0";
         PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}}));
       }, ""},
      {"the manifest cannot be fetched", [this] { ::DeleteFileW((serverRoot.Path() + L"OrvFGUpdate\\Version.xml").c_str()); }, ""},
      {"the manifest cannot be read", [] {}, "not xml"},
  };
  for (const Case& c : cases) {
    c.arrange();
    window->MemStatus.Clear();
    RunJob(c.prefetched);
    EXPECT_TRUE(Idle()) << c.what;
    EXPECT_TRUE(calls->empty()) << c.what;
    EXPECT_EQ(window->TaskbarState(), kNone) << c.what;
  }
}

// The shell's own interface where the system has one; where it has none, as
// under Wine, the calls only remember what to show. Either way an update runs.
TEST_F(JobTest, TheSystemTaskbarInterfaceDoesNotHinderAnUpdate) {
  window.reset();
  // Borrowed: the window owns the object, so this pointer is good only while that window lives.
  win::TaskbarList* real = nullptr;
  services.createTaskbarProgress = [&real](HWND handle) -> std::unique_ptr<win::TaskbarProgress> {
    auto created = std::make_unique<win::TaskbarList>(handle);
    real = created.get();
    return created;
  };
  CreateUpdateWindow();
  ASSERT_NE(real, nullptr);
  window->ShowCentred();
  // As the shell announces the window's button (it may already have).
  ::SendMessageW(window->Handle(), win::TaskbarButtonCreatedMessage(), 0, 0);
  // COM waits until there is progress to show.
  EXPECT_FALSE(real->Connected());

  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}}));
  Publish(L"files\\a.dll", "new a");
  answers = {false};
  RunJob();
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
  // Printed, not asserted, because either outcome is valid and depends on the system.
  std::cout << "[ note     ] ITaskbarList3 " << (real->Connected() ? "is there" : "is not there") << "\n";
  // These calls go straight to the object, past the window, so the window's own state stays kNone
  // as checked below. Each state is followed by a value, kNone included.
  for (ProgressState state : {kNormal, kPaused, kError, kNone}) {
    real->SetState(state);
    real->SetValue(500, 1000);
  }
  real->ButtonCreated();  // a restarted shell
  EXPECT_EQ(window->TaskbarState(), kNone);
}

}  // namespace
}  // namespace orv::test
