// Requests that worker threads hand to the update window.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/window_messages.h"
#include "support/temp_folder.h"
#include "update_window_fixture.h"

namespace orv::test {
namespace {

// Four threads send 40 numbered lines each, and thread 0 adds one empty line. Lines of different
// threads may mix in any way; the test demands only that each thread's own numbers come out in the
// order sent.
TEST_F(UpdateWindowTest, StatusLinesFromSeveralThreadsKeepEachThreadsOrder) {
  CreateUpdateWindow();
  const app::UpdateWindowLink link = window->Link();
  constexpr int kThreads = 4;
  constexpr int kLines = 40;
  std::atomic<int> finished{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) {
        link.SendStatus(std::to_wstring(t) + L":" + std::to_wstring(n));
        if (t == 0 && n == 10) link.SendStatus(L"");
      }
      ++finished;
    });
  }
  // Pumping comes before the joins because this thread owns the window and dispatches none of its
  // messages while it blocks in join.
  ASSERT_TRUE(PumpUntil([&] { return finished == kThreads; }, 20000));
  for (std::thread& sender : senders) sender.join();

  const std::vector<std::wstring> lines = window->MemStatus.Lines();
  // 4 * 40 + 1 = 161 lines: none lost, none doubled, and the empty one counted.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines + 1));
  // next[t] is the number expected in thread t's next line. It starts at 0 and moves on with each
  // line of that thread.
  std::vector<int> next(kThreads, 0);
  int empty = 0;
  for (const std::wstring& line : lines) {
    if (line.empty()) {
      ++empty;
      EXPECT_EQ(next[0], 11) << "the empty line follows thread 0's eleventh line";
      continue;
    }
    // A line reads "thread:number". For "2:17" this gives thread 2, and the check below needs
    // next[2] to be 17 before raising it to 18.
    const int thread = std::stoi(line.substr(0, line.find(L':')));
    EXPECT_EQ(std::stoi(line.substr(line.find(L':') + 1)), next[thread]++) << "thread " << thread;
  }
  EXPECT_EQ(empty, 1);
}

// An empty text has to become an entry of its own even when the log holds nothing yet. Both calls
// come from the window's own thread, and the lines are read back without any pumping.
TEST_F(UpdateWindowTest, FirstLineMayBeEmpty) {
  CreateUpdateWindow();
  window->Link().SendStatus(L"");
  window->Link().SendStatus(L"second");
  EXPECT_EQ(window->MemStatus.Lines(), (std::vector<std::wstring>{L"", L"second"}));
}

// Kind 1 deletes a file but leaves a folder alone, and kind 2 deletes a folder with all it holds.
// Kinds 0 and 3 delete nothing, yet the request still has to return true, or the wait for it would
// fail.
TEST_F(UpdateWindowTest, DeleteRequestsByKind) {
  CreateUpdateWindow();
  const app::UpdateWindowLink link = window->Link();
  const std::wstring file = tree.Root() + L"a file.dll";
  const std::wstring folder = tree.Root() + L"文件夹";
  struct Case {
    WPARAM kind;
    // A reference, so the strings named in the table must outlive it; file and folder above do.
    const std::wstring& path;
    bool fileRemains;
    bool folderRemains;
  };
  const Case cases[] = {
      {0, folder, true, true},  {3, folder, true, true},   {1, folder, true, true},
      {1, file, false, true},   {2, folder, true, false},
  };
  for (const Case& c : cases) {
    // Both targets are written anew in each round, so a deletion in one case cannot decide the
    // result of the next.
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    ASSERT_TRUE(WriteFileBytes(folder + L"\\sub\\b.dll", "y"));
    // From a worker, as the update job sends them.
    bool handled = false;
    std::thread worker([&] { handled = link.SendDelete(c.kind, c.path); });
    ASSERT_TRUE(PumpUntil([&] { return handled; }));
    worker.join();
    EXPECT_EQ(FileExists(file), c.fileRemains) << "kind " << c.kind;
    EXPECT_EQ(FolderExists(folder), c.folderRemains) << "kind " << c.kind;
  }
  // A folder that does not exist is no error.
  EXPECT_TRUE(link.SendDelete(app::kDeleteFolder, tree.Root() + L"missing"));
}

// The link is taken while the window exists and used after its destruction, so it must notice by
// itself that nobody is left to receive a request.
TEST_F(UpdateWindowTest, HandOversAfterTheWindowIsGoneDoNothing) {
  CreateUpdateWindow();
  const app::UpdateWindowLink link = window->Link();
  ASSERT_TRUE(WriteFileBytes(tree.Root() + L"keep.dll", "x"));
  window.reset();
  // Preset to true, so that each false below can only come from the call itself.
  bool results[5] = {true, true, true, true, true};
  std::thread worker([&] {
    results[0] = link.SendStatus(L"late line");
    results[1] = link.SendDelete(app::kDeleteFile, tree.Root() + L"keep.dll");
    results[2] = link.SetProgress(50);
    results[3] = link.SetIdleButtons();
    results[4] = link.ReportJobEnd(nullptr);
  });
  // Nothing is pumped here: the five calls have to return without help from this thread.
  worker.join();
  for (bool result : results) EXPECT_FALSE(result);
  EXPECT_TRUE(FileExists(tree.Root() + L"keep.dll"));
}

// Sends the window's own messages directly, without the link, in all 3 * 5 * 6 = 90 combinations.
// Each must be answered with 0 and change nothing, even where lParam points to the path of a
// folder that exists.
TEST_F(UpdateWindowTest, MessagesWithForeignParametersDoNothing) {
  CreateUpdateWindow();
  ASSERT_TRUE(WriteFileBytes(tree.Root() + L"keep\\a.dll", "x"));
  const std::wstring path = tree.Root() + L"keep";
  const UINT messages[] = {app::WM_UPDATESTATUS, app::WM_DELETEFILES, app::WM_HANDOVER};
  const WPARAM wParams[] = {0, 1, 2, 3, reinterpret_cast<WPARAM>(L"text")};
  const LPARAM lParams[] = {0, 1, 2, 7, -1, reinterpret_cast<LPARAM>(path.c_str())};
  for (UINT message : messages) {
    for (WPARAM wParam : wParams) {
      for (LPARAM lParam : lParams) EXPECT_EQ(::SendMessageW(window->Handle(), message, wParam, lParam), 0);
    }
  }
  EXPECT_TRUE(window->MemStatus.Lines().empty());
  EXPECT_TRUE(FileExists(tree.Root() + L"keep\\a.dll"));
}

TEST_F(UpdateWindowTest, ProgressAndFileNameLabelThroughTheLink) {
  CreateUpdateWindow();
  const app::UpdateWindowLink link = window->Link();
  std::wstring readBack;
  bool done = false;
  std::thread worker([&] {
    link.SetProgress(25);
    link.SetFileNameLabel(L"组件.dll");
    readBack = link.ReadFileNameLabel();
    // Above the range on purpose: 150 has to end up as 100, in the number as well as in the text.
    link.SetProgress(150);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  worker.join();
  EXPECT_EQ(readBack, L"组件.dll");
  EXPECT_EQ(window->propercent.Percent(), 100) << "clamped";
  EXPECT_EQ(window->propercent.Text(), L"100%");
  EXPECT_GT(window->lblfilename.GetBounds().width, 0) << "the label grows with its text";
}

TEST_F(UpdateWindowTest, AFileAndItsStatusLineInOneHandOver) {
  CreateUpdateWindow();
  const app::UpdateWindowLink link = window->Link();
  // Kept apart from done, so that a refused hand-over fails at its own check instead of running
  // into the wait's timeout.
  bool shown = false;
  bool done = false;
  std::thread worker([&] {
    shown = link.ShowFileWithStatus(L"组件.dll", L"正在下载组件.dll！");
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  worker.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(window->lblfilename.Text(), L"组件.dll");
  // Stops the test here if the log is empty, since back() on an empty vector is undefined.
  ASSERT_FALSE(window->MemStatus.Lines().empty());
  EXPECT_EQ(window->MemStatus.Lines().back(), L"正在下载组件.dll！");

  window.reset();
  EXPECT_FALSE(link.ShowFileWithStatus(L"a", L"b")) << "nothing once the window is gone";
}

}  // namespace
}  // namespace orv::test
