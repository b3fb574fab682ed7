/*
 * Gives tests a private folder to work in and small helpers for the files in it. The folder's name
 * joins the process id and a counter, so test programs running side by side get different folders.
 * The helpers report failure by a false or empty result, and WriteFileBytes goes through
 * CreateFolders, which in turn relies on FolderExists.
 */
#include "support/temp_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "win/handle.h"

namespace orv::test {

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH, base);
  // A name left over from an earlier process with the same id is passed over by counting on: with
  // orvtest_7_0 taken, orvtest_7_1 is tried next. Any other error ends the loop with path_ empty,
  // which the destructor takes as nothing to remove.
  for (;;) {
    std::wstring candidate = std::wstring(base) + L"orvtest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                             std::to_wstring(counter++) + L"\\";
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      break;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Read-only files made by tests must not keep the folder alive.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool CreateFolders(const std::wstring& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  // create_directories also returns false when the folder was there already, so the folder itself
  // is looked at instead.
  return FolderExists(path);
}

bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  const std::filesystem::path file(path);
  if (file.has_parent_path()) CreateFolders(file.parent_path().wstring());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state that write does not clear, so it shows here
  // too.
  return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included; without the first test
  // a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace orv::test

namespace orv::test {

std::vector<std::wstring> UpdaterTemporariesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const win::FindHandle search(::FindFirstFileW((folder + L"orv~*").c_str(), &found));
  if (!search) return names;
  // FindFirstFileW has already filled in the first match, so it is stored before the next one is
  // asked for.
  do names.push_back(folder + found.cFileName);
  while (::FindNextFileW(search.Get(), &found));
  return names;
}

}  // namespace orv::test
