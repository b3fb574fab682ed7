// Progress of a long run on the console: files done, the bytes of work done
// against the bytes there are to do (of one kind: what is compressed, not what
// is read beside it), and the pieces of work going on, one line when a piece
// begins and at most every few seconds between. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace orv::release {

class WorkProgress {
 public:
  WorkProgress(std::wstring verb, std::size_t files, std::uint64_t bytes);

  // A piece of work (a file, and what is done to it) going on while it lives.
  class AtWork {
   public:
    AtWork(WorkProgress& progress, std::wstring what);
    ~AtWork();
    AtWork(const AtWork&) = delete;
    AtWork& operator=(const AtWork&) = delete;

   private:
    WorkProgress& progress_;
    std::list<std::wstring>::iterator place_;
  };

  // `bytes` more of the total are done.
  void Advanced(std::uint64_t bytes);
  // One more of the files is done.
  void FileDone();

 private:
  void PrintLocked();

  std::mutex mutex_;
  const std::wstring verb_;
  const std::size_t files_;
  const std::uint64_t bytes_;
  std::size_t filesDone_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::list<std::wstring> atWork_;  // in the order they began
  std::chrono::steady_clock::time_point printed_{};
};

// The line's text for the pieces at work: the first few by name, then how
// many more there are.
std::wstring DescribeAtWork(const std::list<std::wstring>& atWork);

}  // namespace orv::release
