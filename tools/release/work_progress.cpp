#include "release/work_progress.h"

#include <cwchar>

#include "release/console_output.h"

namespace orv::release {
namespace {

constexpr auto kQuietFor = std::chrono::seconds(3);

std::wstring Megabytes(std::uint64_t bytes) {
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"%.1f", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

WorkProgress::WorkProgress(std::wstring verb, std::size_t files, std::uint64_t bytes)
    : verb_(std::move(verb)), files_(files), bytes_(bytes) {}

void WorkProgress::Started(const std::wstring& what) {
  const std::lock_guard lock(mutex_);
  atWork_ = what;
  PrintLocked(what);
}

void WorkProgress::Advanced(std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  bytesDone_ += bytes;
  if (std::chrono::steady_clock::now() - printed_ >= kQuietFor) PrintLocked(atWork_);
}

void WorkProgress::FileDone() {
  const std::lock_guard lock(mutex_);
  ++filesDone_;
  if (filesDone_ == files_) PrintLocked(L"done");
}

void WorkProgress::PrintLocked(const std::wstring& what) {
  printed_ = std::chrono::steady_clock::now();
  PrintOut(verb_ + L": " + std::to_wstring(filesDone_) + L" of " + std::to_wstring(files_) + L" files, " +
           Megabytes(bytesDone_) + L" of " + Megabytes(bytes_) + L" MiB; " + what + L"\n");
}

}  // namespace orv::release
