#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "job/fetch_ahead.h"

namespace orv::job {
namespace {

using namespace std::chrono_literals;

constexpr auto kLong = 10s;

// Waits for each task in order, as the download stage does, handing each back.
void TakeAllInOrder(FetchAhead& ahead, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(ahead.WaitFor(i, kLong)) << "task " << i;
    ahead.HandBack(i);
  }
}

TEST(FetchAhead, StartsInListOrderRunsEachOnceAndKeepsAtMostNInFlight) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    constexpr std::size_t kCount = 40;
    std::mutex lock;
    std::vector<std::size_t> starts;
    std::vector<int> runs(kCount, 0);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    {
      FetchAhead ahead(std::vector<std::size_t>(kCount, FetchAhead::kNone), threads, [&]() -> FetchAhead::Runner {
        return [&](std::size_t index) {
          const int now = ++inFlight;
          for (int most = mostInFlight.load(); now > most && !mostInFlight.compare_exchange_weak(most, now);) {
          }
          {
            const std::lock_guard guard(lock);
            starts.push_back(index);
            ++runs[index];
          }
          // Later tasks finish first.
          std::this_thread::sleep_for(std::chrono::milliseconds((kCount - index) % 5));
          --inFlight;
        };
      }, nullptr);
      TakeAllInOrder(ahead, kCount);
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(runs[i], 1) << "task " << i << " with " << threads << " threads";
      // Tasks are taken in list order; a thread may record its start a moment
      // after one that took a later task, so with several threads a start may
      // lie fewer than `threads` places from its own.
      if (i < starts.size()) {
        const std::size_t off = starts[i] > i ? starts[i] - i : i - starts[i];
        EXPECT_LT(off, threads) << "start " << i << " was task " << starts[i] << " with " << threads << " threads";
      }
    }
    EXPECT_LE(mostInFlight.load(), static_cast<int>(threads));
  }
}

TEST(FetchAhead, NTasksRunAtOnce) {
  // Each of the first four tasks waits until all four have started: only
  // four threads running side by side get past it.
  std::atomic<int> started{0};
  std::atomic<bool> allMet{true};
  FetchAhead ahead(std::vector<std::size_t>(4, FetchAhead::kNone), 4, [&]() -> FetchAhead::Runner {
    return [&](std::size_t) {
      ++started;
      const auto until = std::chrono::steady_clock::now() + kLong;
      while (started.load() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      if (started.load() < 4) allMet = false;
    };
  }, nullptr);
  TakeAllInOrder(ahead, 4);
  EXPECT_TRUE(allMet.load());
}

TEST(FetchAhead, ATiedTaskWaitsUntilTheEarlierOneIsHandedBack) {
  std::atomic<bool> secondRan{false};
  std::vector<std::size_t> after = {FetchAhead::kNone, 0};
  FetchAhead ahead(after, 2, [&]() -> FetchAhead::Runner {
    return [&](std::size_t index) {
      if (index == 1) secondRan = true;
    };
  }, nullptr);
  ASSERT_TRUE(ahead.WaitFor(0, kLong));
  EXPECT_FALSE(ahead.WaitFor(1, 100ms));
  EXPECT_FALSE(secondRan.load());
  ahead.HandBack(0);
  EXPECT_TRUE(ahead.WaitFor(1, kLong));
  EXPECT_TRUE(secondRan.load());
}

TEST(FetchAhead, TasksNotStartedBeforeAStopNeverRun) {
  std::atomic<bool> stop{false};
  std::atomic<int> ran{0};
  constexpr std::size_t kCount = 30;
  FetchAhead ahead(std::vector<std::size_t>(kCount, FetchAhead::kNone), 2, [&]() -> FetchAhead::Runner {
    return [&](std::size_t index) {
      ++ran;
      if (index == 3) stop = true;
    };
  }, [&] { return stop.load(); });
  // Every task ends (run or skipped); none after the stop ran.
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(ahead.WaitFor(i, kLong)) << i;
  EXPECT_LE(ran.load(), 5);  // task 3, and at most the one the other thread had taken
  EXPECT_GE(ran.load(), 4);
}

TEST(FetchAhead, WithoutThreadsTheWaiterRunsEachTask) {
  // A runner that cannot be made for a thread leaves the work to the caller,
  // who makes its own.
  int made = 0;
  std::vector<std::size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool onCaller = true;
  FetchAhead ahead(std::vector<std::size_t>(3, FetchAhead::kNone), 2, [&]() -> FetchAhead::Runner {
    if (made++ == 0) throw std::runtime_error("no connection");
    return [&](std::size_t index) {
      order.push_back(index);
      onCaller = onCaller && std::this_thread::get_id() == caller;
    };
  }, nullptr);
  EXPECT_EQ(ahead.Threads(), 0u);
  TakeAllInOrder(ahead, 3);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(onCaller);
}

}  // namespace
}  // namespace orv::job
