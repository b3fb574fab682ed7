// Progress of a long run on the console: files and bytes done and the file at
// work, one line when a piece of work starts and at most every few seconds
// between. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace orv::release {

class WorkProgress {
 public:
  WorkProgress(std::wstring verb, std::size_t files, std::uint64_t bytes);

  // `what` (a file, and what is done to it) begins.
  void Started(const std::wstring& what);
  // `bytes` more of the total are done.
  void Advanced(std::uint64_t bytes);
  // One more of the files is done.
  void FileDone();

 private:
  void PrintLocked(const std::wstring& what);

  std::mutex mutex_;
  const std::wstring verb_;
  const std::size_t files_;
  const std::uint64_t bytes_;
  std::size_t filesDone_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::wstring atWork_;
  std::chrono::steady_clock::time_point printed_{};
};

}  // namespace orv::release
