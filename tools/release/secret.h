// Key bytes that are wiped from memory when they go.
#pragma once

#include <windows.h>

#include <string>

namespace orv::release {

// Owns the bytes of a key and overwrites them on destruction and before assignment. Copying is
// deleted, so a key changes hands only by move.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string bytes) : bytes_(std::move(bytes)) {}
  ~Secret() { Wipe(); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) { other.Wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    // Without this test, assigning an object to itself would wipe the key before moving it.
    if (this != &other) {
      Wipe();
      bytes_ = std::move(other.bytes_);
      other.Wipe();
    }
    return *this;
  }

  const std::string& Bytes() const { return bytes_; }

 private:
  void Wipe() {
    // Must run before clear(), which sets the size to zero. SecureZeroMemory is used because a
    // plain memset of dying memory may be optimised away.
    if (!bytes_.empty()) ::SecureZeroMemory(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

  std::string bytes_;
};

}  // namespace orv::release
