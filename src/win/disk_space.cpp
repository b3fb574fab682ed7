#include "win/disk_space.h"

#include <windows.h>

#include <atomic>

namespace orv::win {

std::optional<std::uint64_t> FreeBytesFor(const std::wstring& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::wstring VolumeOf(const std::wstring& path) {
  std::wstring root(MAX_PATH + 1, L'\0');
  if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return {};
  root.resize(::lstrlenW(root.c_str()));
  if (!root.empty()) ::CharUpperBuffW(root.data(), static_cast<DWORD>(root.size()));
  return root;
}

bool IsDiskFull(unsigned long code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

namespace {
std::atomic<std::uint64_t> diskFullWrites{0};
}  // namespace

void NoteWriteFailure(unsigned long code) {
  if (IsDiskFull(code)) diskFullWrites.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t DiskFullWrites() { return diskFullWrites.load(std::memory_order_relaxed); }

}  // namespace orv::win
