#include "job/install/retired_copies.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/reparse_check.h"
#include "win/system_error.h"

namespace orv::job {
namespace {

std::wstring WithBackslashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

void Kept(const std::wstring& path, const std::wstring& why) {
  win::LogEvent(L"[install] kept " + path + L", which the release retires: " + why);
}

}  // namespace

std::vector<RetiredCopy> FindRetiredCopies(const std::wstring& installation, const std::vector<Retirement>& retirements) {
  std::vector<RetiredCopy> copies;
  for (const Retirement& retirement : retirements) {
    const std::wstring place = WithBackslashes(retirement.dir + retirement.fileName);
    const std::wstring path = installation + place;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        Kept(path, L"cannot look at it: " + win::DescribeSystemError(code));
      }
      continue;
    }
    if (const std::wstring way = win::ReparsePointOnTheWay(path); !way.empty()) {
      Kept(path, way);
      continue;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      Kept(path, L"it is a folder");
      continue;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      Kept(path, L"it is read-only");
      continue;
    }
    const std::optional<win::FileDigest> digest = win::Sha256OfFile(path);
    if (!digest) {
      Kept(path, L"it cannot be read: " + win::DescribeSystemError(::GetLastError()));
      continue;
    }
    const std::string hex = win::ToHex(digest->sha256);
    const std::wstring sha256(hex.begin(), hex.end());
    if (std::find(retirement.sha256s.begin(), retirement.sha256s.end(), sha256) == retirement.sha256s.end()) {
      Kept(path, L"its bytes (SHA-256 " + sha256 + L") are no version the release retired: changed since it was "
                 L"installed, or not installed by the updater");
      continue;
    }
    InstallTransaction::Retiring retiring{path, {}};
    for (const std::wstring& folder : retirement.folders) {
      std::wstring full = installation + WithBackslashes(folder);
      while (!full.empty() && full.back() == L'\\') full.pop_back();
      retiring.folders.push_back(std::move(full));
    }
    copies.push_back({place, std::move(retiring)});
  }
  return copies;
}

}  // namespace orv::job
