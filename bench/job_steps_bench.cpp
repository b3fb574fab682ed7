// What one file costs the update job, step by step: each building block the
// job calls once or more per file, timed alone over many calls in a folder of
// its own, for bench/job_bench. The blocks are the updater's own (orv_core);
// the window round trip and the status log are timed as the job meets them:
// a worker thread waiting for the UI thread, and an EDIT log growing by a line
// at a time on a shown window.
//
//   job_steps_bench <folder> <port> <count>
//       <folder>: a Windows path of an empty folder; <port>: an update server
//       that serves /small/f0000.bin ... (as for download_bench).
//
// Output: "step <name> <ms per call>" lines; "sha256_mb_per_s <compression>
// <MB/s>" lines for the digest's two compression functions alone and for
// Windows' own provider (CNG) (MB = 10^6 bytes, over 64 MiB in memory, the
// best of three).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/cpu_features.h"
#include "base/sha256.h"
#include "bench_clock.h"
#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/handle.h"
#include "win/held_file.h"
#include "win/http_client.h"
#include "win/temp_journal.h"
#include "win/whole_file.h"
#include "win/widgets/log_box.h"

namespace {

using orv::bench::Now;

void Report(const char* name, double seconds, int calls) {
  std::printf("step %s %.4f\n", name, seconds * 1000 / calls);
  std::fflush(stdout);
}

// Times `count` calls of `step(i)`.
void Time(const char* name, int count, const std::function<void(int)>& step) {
  const double start = Now();
  for (int i = 0; i < count; ++i) step(i);
  Report(name, Now() - start, count);
}

void PumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) return 1;  // the round trip: nothing to do
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fwprintf(stderr, L"usage: job_steps_bench <folder> <port> <count>\n");
    return 2;
  }
  const std::wstring folder = std::wstring(argv[1]) + L"\\";
  const std::wstring base = L"http://127.0.0.1:" + std::wstring(argv[2]) + L"/small/";
  const int count = _wtoi(argv[3]);
  const std::string body(8192, 'x');
  const std::wstring source = folder + L"source.bin";
  if (!orv::win::ReplaceWholeFile(source, body)) return 1;
  const std::wstring sub = folder + L"d00\\";
  orv::win::CreateFolderTree(sub);

  // ---- the files and the network -------------------------------------------------
  orv::win::SetDiagnosticLog(folder + L"steps.log");
  Time("log_event", count, [](int) { orv::win::LogEvent(L"正在下载f0000.bin！"); });
  orv::win::SetTempJournal(folder + L"steps.journal");
  Time("journaled_temp_file", count, [&](int) { ::DeleteFileW(orv::win::CreateJournaledTempFile(sub).c_str()); });
  Time("held_unique_file", count, [&](int) {
    orv::win::HeldFile held{std::wstring()};
    std::wstring error;
    if (held.CreateUnique(sub, error)) held.Discard();
  });
  Time("create_folder_tree", count, [&](int) { orv::win::CreateFolderTree(sub); });
  orv::win::HttpClient client;
  bool fetched = true;
  Time("http_get_8k_to_file", count, [&](int i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"f%04d.bin", i);
    fetched = client.GetToFile(base + name, sub + name + L".part").Ok() && fetched;
  });
  if (!fetched) {
    std::fwprintf(stderr, L"job_steps_bench: a GET failed\n");
    return 1;
  }
  Time("move_replacing", count, [&](int i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"f%04d.bin", i);
    orv::win::MoveReplacing(sub + name + L".part", sub + name);
  });
  Time("sha256_8k_file", count, [&](int i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"f%04d.bin", i);
    orv::win::Sha256OfFile(sub + name);
  });
  Time("sha256_8k_memory", count, [&](int) { orv::win::Sha256(body); });
  {
    std::string large(64 << 20, 'x');
    // The best of three: the machine may be shared.
    auto best = [&](const char* name, const std::function<void()>& digest) {
      double fastest = 1e9;
      for (int round = 0; round < 3; ++round) {
        const double start = Now();
        digest();
        fastest = std::min(fastest, Now() - start);
      }
      std::printf("sha256_mb_per_s %s %.1f\n", name, large.size() / fastest / 1e6);
    };
    auto throughput = [&](const char* name, orv::Sha256Blocks blocks) {
      best(name, [&] {
        orv::Sha256Hasher hasher(blocks);
        hasher.Add(large);
        hasher.Finish();
      });
    };
    throughput("portable", &orv::Sha256BlocksPortable);
    if (orv::CpuHasSha256Instructions()) {
      throughput("sha_ni", &orv::Sha256BlocksShaNi);
    } else {
      std::printf("sha256_mb_per_s sha_ni unavailable\n");
    }
    // Windows' own provider, in parts of 256 KiB.
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (::BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0) {
      best("cng", [&] {
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) < 0) return;
        constexpr size_t kPart = 256 * 1024;
        for (size_t offset = 0; offset < large.size(); offset += kPart) {
          ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(large.data() + offset), static_cast<ULONG>(kPart), 0);
        }
        UCHAR digest[32];
        ::BCryptFinishHash(hash, digest, sizeof digest, 0);
        ::BCryptDestroyHash(hash);
      });
      ::BCryptCloseAlgorithmProvider(provider, 0);
    } else {
      std::printf("sha256_mb_per_s cng unavailable\n");
    }
    std::fflush(stdout);
  }
  // The two halves of the file's digest besides the digest itself: its reading
  // buffer (1 MiB, zeroed, a new one for each file) and the reading.
  volatile char sink = 0;
  Time("zeroed_1mib_buffer", count, [&](int) {
    std::vector<char> buffer(1 << 20);
    sink = sink + buffer[static_cast<size_t>(count) % buffer.size()];
  });
  Time("read_8k_file", count, [&](int i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"f%04d.bin", i);
    const orv::win::FileHandle file(::CreateFileW((sub + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    char buffer[8192];
    DWORD read = 0;
    while (::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) sink = sink + buffer[0];
  });
  Time("replace_with_copy_8k", count, [&](int i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"c%04d.bin", i);
    orv::win::ReplaceWithCopy(source, sub + name, nullptr);
  });
  Time("delete_file", count, [&](int i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"f%04d.bin", i);
    orv::win::DeleteOneFile(sub + name);
  });

  // ---- the window ---------------------------------------------------------------
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &HostProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"OrvStepsBench";
  ::RegisterClassW(&windowClass);
  const HWND host = ::CreateWindowExW(0, L"OrvStepsBench", L"steps", WS_POPUP | WS_VISIBLE, 100, 100, 367, 269,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
  if (host == nullptr) return 1;
  PumpMessages();

  // A worker waiting for the UI thread, as every status line, label and
  // progress change of the job does; the UI thread runs its message loop.
  double roundTrip = 0;
  std::thread worker([&] {
    const double start = Now();
    for (int i = 0; i < count; ++i) ::SendMessageW(host, WM_APP, 0, 0);
    roundTrip = Now() - start;
    ::PostMessageW(host, WM_NULL, 0, 0);
  });
  while (roundTrip == 0) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    PumpMessages();
  }
  worker.join();
  Report("ui_round_trip", roundTrip, count);

  // The status log: two lines a file, as the job writes them; the first and
  // the last `count` lines of a log of 16 x `count` lines.
  orv::win::LogBox log;
  if (!log.Create(host, {5, 5, 357, 200}, nullptr)) return 1;
  const int lines = 16 * count;
  double first = 0;
  double last = 0;
  for (int i = 0; i < lines; ++i) {
    const double start = Now();
    log.AppendLine(i % 2 ? L"f0000.bin更新完毕！" : L"正在下载f0000.bin！");
    PumpMessages();
    const double took = Now() - start;
    if (i < count) first += took;
    if (i >= lines - count) last += took;
  }
  Report("log_line_first", first, count);
  Report("log_line_last", last, count);
  std::printf("log_lines %d\n", lines);
  ::DestroyWindow(host);
  return 0;
}
