// The status log under a flood of lines from several workers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "update_window_fixture.h"

namespace orv::test {
namespace {

// Drawing is on, nothing is left to paint, and the last line lies inside the
// lines the box shows.
bool LastLineOnScreen(const win::LogBox& box) {
  const HWND edit = box.Handle();
  // An EDIT whose redraw is switched off by WM_SETREDRAW loses its visible style, so
  // IsWindowVisible also covers that state. GetUpdateRect returns nonzero while part of the window
  // still waits for WM_PAINT; FALSE leaves the background alone, so asking changes nothing.
  if (!::IsWindowVisible(edit) || ::GetUpdateRect(edit, nullptr, FALSE)) return false;
  RECT format{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const HDC dc = ::GetDC(edit);
  // A DC from GetDC starts with the system font. Without the box's own font selected, tmHeight
  // would belong to other text and the line count below would be wrong.
  const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(edit, dc);
  // Integer division counts whole lines only: a text area 100 pixels high with 16-pixel lines
  // shows 6, and the cut seventh does not count. A height of 0, left by a failed metrics call,
  // gives 0 lines and so the answer false.
  const LRESULT shown = metrics.tmHeight > 0 ? (format.bottom - format.top) / metrics.tmHeight : 0;
  const LRESULT first = ::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  const LRESULT last = ::SendMessageW(edit, EM_GETLINECOUNT, 0, 0) - 1;
  return first <= last && last < first + shown;
}

// Each worker numbers its own lines, so the test can check order within a thread while leaving the
// mixing between threads free.
TEST_F(UpdateWindowTest, ThousandsOfStatusLinesFromSeveralWorkersAllArriveAndTheLastIsShown) {
  CreateUpdateWindow();
  window->ShowCentred();
  PumpPending();
  const app::UpdateWindowLink link = window->Link();
  constexpr int kThreads = 4;
  constexpr int kLines = 1500;
  std::atomic<int> finished{0};
  std::atomic<bool> allAccepted{true};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) {
        if (!link.SendStatus(std::to_wstring(t) + L":" + std::to_wstring(n))) allAccepted = false;
        if (t == 1 && n == 700 && !link.SendStatus(L"")) allAccepted = false;
      }
      ++finished;
    });
  }
  // This thread owns the window, so it has to pump while the workers send; join() would block it
  // without handling any message.
  const bool allSent = PumpUntil([&] { return finished == kThreads; }, 600000);
  const ULONGLONG lastSent = ::GetTickCount64();
  // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
  // std::thread that is still joinable ends the process.
  for (std::thread& sender : senders) sender.join();
  ASSERT_TRUE(allSent);
  EXPECT_TRUE(allAccepted);

  // A frame's time on an idle machine; the margin is for a loaded one.
  EXPECT_TRUE(PumpUntil([&] { return LastLineOnScreen(window->MemStatus); }, 250))
      << "last line not shown " << ::GetTickCount64() - lastSent << " ms after the last append";

  const std::vector<std::wstring> lines = window->MemStatus.Lines();
  // 4 * 1500 numbered lines and the one empty line make 6001.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines + 1));
  EXPECT_EQ(window->MemStatus.LineCount(), lines.size());
  // next[t] is the number expected from thread t's next line, and so also the count of its lines
  // seen so far.
  std::vector<int> next(kThreads, 0);
  int empty = 0;
  for (const std::wstring& line : lines) {
    if (line.empty()) {
      ++empty;
      EXPECT_EQ(next[1], 701) << "the empty line follows thread 1's line 700";
      continue;
    }
    const size_t colon = line.find(L':');
    // Has to stop the test, since without a colon the number parsing below would work on the wrong
    // part of the line.
    ASSERT_NE(colon, std::wstring::npos) << "damaged line";
    const int thread = std::stoi(line.substr(0, colon));
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << "damaged line";
    EXPECT_EQ(std::stoi(line.substr(colon + 1)), next[thread]++) << "thread " << thread;
  }
  EXPECT_EQ(empty, 1);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

TEST_F(UpdateWindowTest, ClearInTheMiddleOfABurstLeavesOnlyTheLaterLinesShown) {
  CreateUpdateWindow();
  window->ShowCentred();
  PumpPending();
  // Appended on the window's own thread with no pumping in between, so Clear has to deal with
  // lines that may not have reached the EDIT yet as well as those that have.
  for (int n = 0; n < 200; ++n) window->MemStatus.AppendLine(L"old " + std::to_wstring(n));
  window->MemStatus.Clear();
  window->MemStatus.AppendLine(L"");
  window->MemStatus.AppendLine(L"new");
  EXPECT_EQ(window->MemStatus.Lines(), (std::vector<std::wstring>{L"", L"new"}));
  EXPECT_TRUE(PumpUntil([&] { return LastLineOnScreen(window->MemStatus); }, 250));
  // Two lines fit from the top, so a scroll position left over from the 200 old lines would show
  // up here as a value above 0.
  EXPECT_EQ(::SendMessageW(window->MemStatus.Handle(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// Lines wait in the box before they go to the EDIT; every way of reading the
// EDIT must still see them all, at once and in order.
TEST_F(UpdateWindowTest, WaitingLinesAreSeenByEveryReaderAtOnce) {
  CreateUpdateWindow();
  window->ShowCentred();
  PumpPending();
  const HWND edit = window->MemStatus.Handle();
  // Line breaks stand between lines and not after the last one. The length is 7 + 2 + 0 + 2 + 10 =
  // 21, which the text length and the caret must both give.
  const std::wstring expected = L"正在更新文件！\r\n\r\n当前版本为：1.0！";
  struct Reading {
    const char* what;
    std::function<void()> read;
  };
  LRESULT length = 0;
  LRESULT lineCount = 0;
  std::wstring text;
  DWORD caret = 0;
  const std::vector<Reading> readings = {
      {"text length", [&] { length = ::SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0); }},
      {"line count", [&] { lineCount = ::SendMessageW(edit, EM_GETLINECOUNT, 0, 0); }},
      {"text", [&] {
         // The size passed to WM_GETTEXT includes the terminating null, while the result leaves it
         // out; resizing to the result trims the buffer to the text itself.
         std::wstring buffer(64, L'\0');
         buffer.resize(static_cast<size_t>(::SendMessageW(edit, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()))));
         text = buffer;
       }},
      {"caret", [&] { ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0); }},
  };
  for (const Reading& reading : readings) {
    // The box is emptied and filled again for each reading, so that each one is the first to meet
    // waiting lines. Otherwise the first reading could bring them into the EDIT for the later
    // ones.
    window->MemStatus.Clear();
    PumpPending();
    window->MemStatus.AppendLine(L"正在更新文件！");
    window->MemStatus.AppendLine(L"");
    window->MemStatus.AppendLine(L"当前版本为：1.0！");
    // From another thread, as a reader in another process would; this thread
    // pumps so that the sent message is answered.
    std::atomic<bool> done{false};
    std::thread reader([&] {
      reading.read();
      done = true;
    });
    PumpUntil([&] { return done.load(); }, 5000);
    reader.join();
    SCOPED_TRACE(reading.what);
    EXPECT_TRUE(done);
  }
  EXPECT_EQ(length, static_cast<LRESULT>(expected.size()));
  EXPECT_EQ(lineCount, 3);
  EXPECT_EQ(text, expected);
  // EM_GETSEL stores the start of the selection here; at 21 it lies behind the last character,
  // where appending leaves it.
  EXPECT_EQ(caret, expected.size());
}

}  // namespace
}  // namespace orv::test
