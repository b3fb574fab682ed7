/*
 * Prints progress lines from counters and a list of names that threads share under one mutex. An
 * AtWork adds its name when constructed and removes it when destroyed, so the WorkProgress must
 * outlive it. A beginning piece prints at once, bytes print only after a quiet spell, and a
 * finished file prints only when it completes the count.
 */
#include "release/work_progress.h"

#include <cwchar>

#include "release/console_output.h"

namespace orv::release {
namespace {

constexpr auto kQuietFor = std::chrono::seconds(3);
constexpr std::size_t kNamed = 3;

std::wstring Megabytes(std::uint64_t bytes) {
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"%.1f", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

std::wstring DescribeAtWork(const std::list<std::wstring>& atWork) {
  if (atWork.empty()) return L"done";
  std::wstring text;
  std::size_t named = 0;
  for (const std::wstring& what : atWork) {
    if (named == kNamed) break;
    if (named++ > 0) text += L", ";
    text += what;
  }
  // Five pieces at work read as "a, b, c and 2 more".
  if (atWork.size() > kNamed) text += L" and " + std::to_wstring(atWork.size() - kNamed) + L" more";
  return text;
}

WorkProgress::WorkProgress(std::wstring verb, std::size_t files, std::uint64_t bytes)
    : verb_(std::move(verb)), files_(files), bytes_(bytes) {}

WorkProgress::AtWork::AtWork(WorkProgress& progress, std::wstring what) : progress_(progress) {
  const std::lock_guard lock(progress_.mutex_);
  place_ = progress_.atWork_.insert(progress_.atWork_.end(), std::move(what));
  progress_.PrintLocked();
}

WorkProgress::AtWork::~AtWork() {
  const std::lock_guard lock(progress_.mutex_);
  // List iterators stay valid while other entries come and go, so pieces may end in any order.
  progress_.atWork_.erase(place_);
}

void WorkProgress::Advanced(std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  bytesDone_ += bytes;
  if (std::chrono::steady_clock::now() - printed_ >= kQuietFor) PrintLocked();
}

void WorkProgress::FileDone() {
  const std::lock_guard lock(mutex_);
  ++filesDone_;
  if (filesDone_ == files_) PrintLocked();
}

// The caller must already hold mutex_, which is not recursive. Each line printed restarts the
// quiet time that Advanced measures.
void WorkProgress::PrintLocked() {
  printed_ = std::chrono::steady_clock::now();
  PrintOut(verb_ + L": " + std::to_wstring(filesDone_) + L" of " + std::to_wstring(files_) + L" files, " +
           Megabytes(bytesDone_) + L" of " + Megabytes(bytes_) + L" MiB; " +
           (filesDone_ == files_ ? std::wstring(L"done") : DescribeAtWork(atWork_)) + L"\n");
}

}  // namespace orv::release
