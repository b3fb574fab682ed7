// Bytes read in order from a start, from a file or from memory, so that code
// that reads large files stays platform-free. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`, the next ones after what was read
  // before. The count read, 0 only at the end; nullopt when reading failed.
  virtual std::optional<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

// The bytes of a string in memory (tests, and data already held).
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::size_t count = size < bytes_.size() - next_ ? size : bytes_.size() - next_;
    bytes_.copy(buffer, count, next_);
    next_ += count;
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t next_ = 0;
};

}  // namespace orv
