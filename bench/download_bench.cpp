// Downloads with the updater's HTTP client and prints how long it took, for
// bench/run_download_bench, which serves the files and compares with curl.
//
//   download_bench <port> <output folder> large            GET /big.bin into <output>\big.bin
//   download_bench <port> <output folder> large-held       the same, hashed as it is written and held open, as
//                                                          the update job receives a file
//   download_bench <port> <output folder> small <n>        GET /small/f0000.bin ... into <output>\small
//   download_bench <port> <output folder> small-memory <n> the same into memory: the HTTP part alone
//
// One client for all transfers, as in an update. Output: one "key value" per line.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "bench_clock.h"
#include "win/held_file.h"
#include "win/http_client.h"

namespace {

using orv::bench::Now;

bool Report(const orv::win::HttpResult& result, const std::wstring& url) {
  if (result.Ok()) return true;
  std::fwprintf(stderr, L"%ls failed: status %u, %ls\n", url.c_str(), result.status, result.error.c_str());
  return false;
}

int Large(orv::win::HttpClient& client, const std::wstring& base, const std::wstring& folder, bool held) {
  const std::wstring url = base + L"big.bin";
  orv::win::HeldFile heldFile(folder + L"\\big.bin");
  const double start = Now();
  const orv::win::HttpResult result = held ? client.GetInto(url, heldFile) : client.GetToFile(url, folder + L"\\big.bin");
  const double seconds = Now() - start;
  if (!Report(result, url)) return 1;

  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  // The processor time of every thread of the process (the digest's included),
  // which a shared machine disturbs less than the time on the clock.
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds100ns = [](const FILETIME& t) {
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  std::printf("bytes %lld\nseconds %.6f\ncpu_seconds %.3f\npeak_working_set %llu\npeak_pagefile %llu\n",
              static_cast<long long>(result.bytes), seconds, seconds100ns(kernel) + seconds100ns(user),
              static_cast<unsigned long long>(memory.PeakWorkingSetSize),
              static_cast<unsigned long long>(memory.PeakPagefileUsage));
  return 0;
}

int Small(orv::win::HttpClient& client, const std::wstring& base, const std::wstring& folder, int count,
          bool toFiles) {
  if (toFiles) ::CreateDirectoryW((folder + L"\\small").c_str(), nullptr);
  std::int64_t bytes = 0;
  std::string body;
  const double start = Now();
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"f%04d.bin", i);
    const std::wstring url = base + L"small/" + name;
    const orv::win::HttpResult result = toFiles ? client.GetToFile(url, folder + L"\\small\\" + name)
                                                : client.GetToString(url, body);
    if (!Report(result, url)) return 1;
    bytes += result.bytes;
  }
  const double seconds = Now() - start;
  std::printf("files %d\nbytes %lld\nseconds %.6f\n", count, static_cast<long long>(bytes), seconds);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: download_bench <port> <output folder> large | small <count> | small-memory <count>\n");
    return 2;
  }
  const std::wstring base = L"http://127.0.0.1:" + std::wstring(argv[1]) + L"/";
  const std::wstring folder = argv[2];
  const std::wstring mode = argv[3];
  orv::win::HttpClient client;
  if (mode == L"large") return Large(client, base, folder, false);
  if (mode == L"large-held") return Large(client, base, folder, true);
  if (mode == L"small" && argc >= 5) return Small(client, base, folder, _wtoi(argv[4]), true);
  if (mode == L"small-memory" && argc >= 5) return Small(client, base, folder, _wtoi(argv[4]), false);
  std::fwprintf(stderr, L"unknown mode\n");
  return 2;
}
