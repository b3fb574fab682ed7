// Applies one patch to an installed file as the update job does, into a held
// staged file, and prints how long it took and the process's peak memory, so
// that bench/patch_apply_bench can set the byte-wise diff against the zstd
// patch of the same pair, each in a process of its own.
//
//   patch_apply_bench <zstd|diff> <installed file> <patch> <new size> <new SHA-256> <staging folder>
//
// Output: one "key value" per line.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "bench_clock.h"
#include "job/ways/diff_into_held.h"
#include "job/ways/zstd_into_held.h"
#include "win/file_reader.h"
#include "win/held_file.h"
#include "win/mapped_file.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) {
    std::fwprintf(stderr, L"usage: patch_apply_bench <zstd|diff> <installed> <patch> <new size> <new sha256> <folder>\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  const std::uint64_t size = std::wcstoull(argv[4], nullptr, 10);
  const std::wstring sha256 = argv[5];
  std::wstring folder = argv[6];
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';

  const double start = orv::bench::Now();
  orv::win::MappedFile installed;
  orv::win::FileReader patch;
  std::wstring error;
  if (!installed.Open(argv[2], error) || !patch.Open(argv[3], error)) {
    std::fwprintf(stderr, L"%ls\n", error.c_str());
    return 1;
  }
  orv::win::HeldFile target{std::wstring()};
  if (!target.CreateUnique(folder, error)) {
    std::fwprintf(stderr, L"%ls\n", error.c_str());
    return 1;
  }
  const orv::job::ZstdDecoding result =
      mode == L"diff" ? orv::job::ApplyDiffInto(patch, patch.Size(), installed.Bytes(), size, sha256, target, {})
                      : orv::job::DecodeZstdInto(patch, installed.Bytes(), size, sha256, target, {});
  const double seconds = orv::bench::Now() - start;
  target.Discard();
  if (result.kind != orv::job::ZstdDecoding::Kind::kDecoded) {
    std::fwprintf(stderr, L"not applied: %ls\n", result.reason.c_str());
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  std::printf("patch_bytes %llu\nseconds %.3f\npeak_working_set %llu\npeak_private %llu\n",
              static_cast<unsigned long long>(patch.Size()), seconds,
              static_cast<unsigned long long>(memory.PeakWorkingSetSize),
              static_cast<unsigned long long>(memory.PeakPagefileUsage));
  return 0;
}
