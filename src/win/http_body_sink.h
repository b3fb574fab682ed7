// Where a transfer's body goes: into memory, or straight into a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/handle.h"

namespace orv::win {

class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Called once the answer has been accepted, before the first byte; `announced`
  // is the Content-Length or -1. False (with `error` set) fails the transfer.
  virtual bool Open(std::int64_t announced, std::wstring& error) = 0;
  // Called instead of Open when the body continues bytes the sink holds: the
  // body is the entity from byte `from` on (the sink's held length, which the
  // caller asked from) and `announced` is its own length or -1. A sink that
  // holds nothing refuses.
  // GetRest only, right before Open or Continue: the validator of the answer
  // whose body follows (ChooseValidator; empty when it gave no usable one).
  virtual void AnswerValidator(const std::wstring& validator) { (void)validator; }
  virtual bool Continue(std::int64_t from, std::int64_t announced, std::wstring& error) {
    (void)from;
    (void)announced;
    error = L"the body cannot continue held bytes";
    return false;
  }
  virtual bool Write(const char* data, std::size_t size, std::wstring& error) = 0;
  // Called only when the whole body has arrived.
  virtual bool Commit(std::wstring& error) = 0;
};

// Collects the body and hands it over only on Commit, so a failed transfer
// leaves the target as it was. A body of announced length goes straight into
// a string of that size; one of unknown length into blocks of a megabyte,
// joined on Commit block by block, so that it is never held twice over as a
// string that grows by doubling would hold it.
class StringBodySink : public HttpBodySink {
 public:
  explicit StringBodySink(std::string& target) : target_(target) {}
  bool Open(std::int64_t announced, std::wstring& error) override;
  bool Write(const char* data, std::size_t size, std::wstring& error) override;
  bool Commit(std::wstring& error) override;

 private:
  std::string& target_;
  std::string body_;
  bool lengthKnown_ = false;
  std::vector<std::string> blocks_;  // the body of unknown length so far
};

// Streams the body into a file created (or emptied) on Open, through a buffer
// of its own: WinHTTP hands out small blocks, and one write per block would
// cost more than the transfer under Wine.
class FileBodySink : public HttpBodySink {
 public:
  explicit FileBodySink(const std::wstring& path) : path_(path) {}
  bool Open(std::int64_t announced, std::wstring& error) override;
  bool Write(const char* data, std::size_t size, std::wstring& error) override;
  bool Commit(std::wstring& error) override;

 private:
  bool Flush(std::wstring& error);
  bool WriteAll(const char* data, std::size_t size, std::wstring& error);

  const std::wstring& path_;
  FileHandle file_;
  std::vector<char> pending_;
};

}  // namespace orv::win
