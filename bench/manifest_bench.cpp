// Times what the comparison stage does with a large release: parsing a
// manifest of 10,000 entries, and looking up each of its files in a local
// version record of 10,000 entries, through the loaded snapshot and, for
// comparison, through the lookup that reads the record anew on every call.
// Also times refusing a manifest of about 16 MB that is damaged near its end,
// beside parsing the same manifest undamaged, and the version index with
// 32,768 names that all shared one slot under its former fixed hash, beside
// as many random names.
//
// First of all, before anything else has raised the process's peak, it walks
// the steps of the start-up check and of the update job after it with a signed
// release of 10,000 entries of which 10 changed (as bench/job_bench's manifest
// case lays it out): the check loads the local version record and reads the
// release, which the window keeps; the job loads the record again, judges the
// kept release against it and selects the files. Each step prints its time,
// the working set after it, and how far it raised the peak working set.
// With --forms, every entry of both releases also carries a compressed form
// and two patches (as a release made with patches has them), none of which
// the steps take; only the steps run then.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf.h"
#include "base/xml_reader.h"
#include "job/selection.h"
#include "../tests/support/colliding_names.h"
#include "manifest/file_version_index.h"
#include "manifest/local_version_record.h"
#include "manifest/manifest_signature.h"
#include "manifest/release.h"
#include "win/crypto.h"
#include "win/unicode.h"
#include "win/whole_file.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kParseRuns = 9;
constexpr int kRereadLookups = 200;
constexpr int kLargeEntries = 58000;  // about 16 MB as UTF-8
constexpr int kLargeRuns = 3;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One entry per line, as a publishing tool writes it. `versionShift` lets the
// local record differ from the server's manifest.
std::wstring MakeManifest(int versionShift, int entries = kEntries) {
  std::wstring text = L"<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<RootNode>\r\n<mainversion>2.0.1</mainversion>\r\n<Struct>\r\n";
  for (int i = 0; i < entries; ++i) {
    const std::wstring n = std::to_wstring(i);
    const std::wstring version = L"1.0." + std::to_wstring(i % 10 == 0 ? i + versionShift : i);
    text += L"<File><filename>f" + n + L".dll</filename><plugname>\u63D2\u4EF6</plugname><instruction/>"
            L"<createdate>2024-01-01</createdate><updatedate>2024-06-01</updatedate><version>" + version +
            L"</version><plugtype>1</plugtype><plugfiletype/><dir>bin\\</dir><downaddress>bin/f" + n +
            L".dll</downaddress></File>\r\n";
  }
  text += L"</Struct>\r\n</RootNode>\r\n";
  return text;
}

std::string WithDeclaredEncoding(std::wstring text, const std::wstring& encoding) {
  text.replace(text.find(L"gb2312"), 6, encoding);
  return encoding == L"UTF-8" ? orv::EncodeUtf8(text) : orv::win::EncodeCodePage(936, text).value_or("");
}

struct Timing {
  double best;
  double median;
};

template <typename Work>
Timing TimeRuns(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    work();
    times.push_back(MillisecondsSince(start));
  }
  std::sort(times.begin(), times.end());
  return Timing{times.front(), times[times.size() / 2]};
}

void ReportParse(const char* label, const std::string& bytes) {
  bool ok = true;
  const Timing timing = TimeRuns(kParseRuns, [&] {
    ok = orv::xml::ParseDocument(bytes, orv::win::SystemCodePageDecoder()).Ok() && ok;
  });
  std::printf("parse %-22s %9zu bytes: best %7.1f ms, median %7.1f ms%s\n", label, bytes.size(), timing.best,
              timing.median, ok ? "" : "  (FAILED TO PARSE)");
}

// A manifest refused for damage near its end: the time to the refusal, and
// where the refusal says the damage is.
void ReportRefusal(const char* label, const std::string& bytes, size_t expectedOffset) {
  orv::xml::ParseResult last = orv::xml::ParseError{};
  const Timing timing = TimeRuns(kLargeRuns, [&] {
    last = orv::xml::ParseDocument(bytes, orv::win::SystemCodePageDecoder());
  });
  const bool right = !last.Ok() && last.Error().byteOffset == expectedOffset;
  std::printf("refuse %-21s %9zu bytes: best %7.1f ms, median %7.1f ms, at byte %zu%s\n", label, bytes.size(),
              timing.best, timing.median, last.Ok() ? 0 : last.Error().byteOffset,
              right ? "" : last.Ok() ? "  (ACCEPTED)" : "  (WRONG OFFSET)");
}

// Parses the large manifest, then refuses it with one byte near its end
// replaced by 0xFF, which is valid neither in UTF-8 nor in GBK.
void ReportLargeManifest(const char* validLabel, const char* damagedLabel, const std::string& bytes) {
  std::string damaged = bytes;
  const size_t at = damaged.rfind("</filename>") - 1;
  damaged[at] = '\xFF';
  bool ok = true;
  const Timing timing = TimeRuns(kLargeRuns, [&] {
    ok = orv::xml::ParseDocument(bytes, orv::win::SystemCodePageDecoder()).Ok() && ok;
  });
  std::printf("parse %-22s %9zu bytes: best %7.1f ms, median %7.1f ms%s\n", validLabel, bytes.size(), timing.best,
              timing.median, ok ? "" : "  (FAILED TO PARSE)");
  ReportRefusal(damagedLabel, damaged, at);
}

struct Memory {
  double workingSetMiB;
  double peakMiB;
};

Memory MemoryNow() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
  return Memory{counters.WorkingSetSize / 1048576.0, counters.PeakWorkingSetSize / 1048576.0};
}

std::string HexDigestOf(const std::string& text) { return orv::win::ToHex(orv::win::Sha256(text).value_or("")); }

// An entry's compressed form and two patches, as bench/job_bench_files.py
// writes them: the compressed form larger than the file, the patches from
// files nobody has.
std::string TransferForms(const std::string& path) {
  std::string text = "      <zst>files/" + path + ".zst</zst>\r\n      <zstsize>5120</zstsize>\r\n      <zstsha256>" +
                     HexDigestOf("zst " + path) + "</zstsha256>\r\n";
  for (const std::string n : {"1", "2"}) {
    text += "      <patch" + n + ">files/" + path + ".from" + n + ".patch</patch" + n + ">\r\n      <patch" + n +
            "size>512</patch" + n + "size>\r\n      <patch" + n + "sha256>" + HexDigestOf("patch" + n + " " + path) +
            "</patch" + n + "sha256>\r\n      <patch" + n + "from>" + HexDigestOf("from" + n + " " + path) +
            "</patch" + n + "from>\r\n";
  }
  return text;
}

// A signed release of `entries` files laid out as bench/job_bench_files.py
// writes it, in UTF-8; every `changeEvery`-th file's version and digest depend
// on `generation`.
std::string SignedRelease(int entries, int changeEvery, int generation, std::uint64_t sequence,
                          const std::string& privateKey, bool forms) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<RootNode>\r\n  <mainversion>" +
                     std::to_string(generation) + ".0</mainversion>\r\n  <sequence>" + std::to_string(sequence) +
                     "</sequence>\r\n  <Struct>\r\n";
  for (int i = 0; i < entries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%02d", i / 100);
    const std::string content = std::to_string(i) + (i % changeEvery == 0 ? "/" + std::to_string(generation) : "");
    const std::string digest = HexDigestOf(content);
    text += "    <File>\r\n      <filename>" + std::string(name) +
            "</filename>\r\n      <plugname/>\r\n      <instruction/>\r\n      <createdate/>\r\n"
            "      <updatedate/>\r\n      <version>" + digest.substr(0, 16) +
            "</version>\r\n      <plugtype/>\r\n      <plugfiletype/>\r\n      <dir>" + folder +
            "\\</dir>\r\n      <downaddress>files/" + folder + "/" + name +
            "</downaddress>\r\n      <size>1024</size>\r\n"
            "      <sha256>" + digest + "</sha256>\r\n" +
            (forms ? TransferForms(std::string(folder) + "/" + name) : std::string()) + "    </File>\r\n";
  }
  text += "  </Struct>\r\n</RootNode>\r\n";
  const orv::xml::ParseResult parsed = orv::xml::ParseDocument(text, orv::win::SystemCodePageDecoder());
  std::wstring error;
  const std::optional<std::string> signature =
      parsed ? orv::manifest::SignManifest(parsed.Value(), privateKey, error) : std::nullopt;
  if (!signature) return {};
  text.insert(text.rfind("</RootNode>"), "  <signature>" + *signature + "</signature>\r\n");
  return text;
}

constexpr int kReleaseEntries = 10000;
constexpr int kChangeEvery = 1000;

std::wstring OfferedPath(const std::wstring& appDir) { return appDir + L"offered.xml"; }
std::wstring PublicKeyPath(const std::wstring& appDir) { return appDir + L"public.key"; }

// Child process: the installed record, the offered release and the public key
// written into `appDir`, so that making them raises nothing in the process
// that measures.
int WriteJobStepFiles(const std::wstring& appDir, bool forms) {
  const std::optional<std::string> privateKey = orv::win::GeneratePrivateKey();
  if (!privateKey) return 1;
  const std::string offered = SignedRelease(kReleaseEntries, kChangeEvery, 2, 2, *privateKey, forms);
  const std::string record = SignedRelease(kReleaseEntries, kChangeEvery, 1, 1, *privateKey, forms);
  const bool written = !offered.empty() && !record.empty() &&
                       orv::win::ReplaceWholeFile(orv::manifest::LocalVersionRecordPath(appDir), record) &&
                       orv::win::ReplaceWholeFile(OfferedPath(appDir), offered) &&
                       orv::win::ReplaceWholeFile(PublicKeyPath(appDir),
                                                  privateKey->substr(0, orv::win::kPublicKeySize));
  return written ? 0 : 1;
}

bool RunChild(const std::wstring& appDir, bool forms) {
  wchar_t self[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Without its trailing backslash, which would escape the closing quote.
  const std::wstring folder = appDir.substr(0, appDir.size() - 1);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --write-job-step-files \"" + folder + L"\"" + (forms ? L" --forms" : L"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code == 0;
}

// The steps of an update job over a large signed release, with their time and memory.
bool ReportJobSteps(const std::wstring& appDir, bool forms) {
  if (!RunChild(appDir, forms)) return false;
  const std::optional<std::string> publicKey = orv::win::ReadWholeFile(PublicKeyPath(appDir));
  std::optional<std::string> offered = orv::win::ReadWholeFile(OfferedPath(appDir));
  if (!publicKey || !offered) return false;
  orv::manifest::ReleaseTrust trust;
  trust.publicKeys = {*publicKey};
  const Memory start = MemoryNow();
  std::printf("job steps: a signed release of %d entries%s (%zu bytes), %d changed, held in memory as a transfer "
              "leaves it; working set %.1f MiB, peak %.1f MiB\n",
              kReleaseEntries, forms ? " with a compressed form and two patches each" : "", offered->size(),
              kReleaseEntries / kChangeEvery, start.workingSetMiB, start.peakMiB);
  Memory before = start;
  const auto step = [&](const char* name, Clock::time_point began) {
    const double ms = MillisecondsSince(began);
    const Memory now = MemoryNow();
    std::printf("  %-34s %8.1f ms   working set %6.1f MiB (%+6.1f)   peak %6.1f MiB (raised by %5.1f)\n", name, ms,
                now.workingSetMiB, now.workingSetMiB - before.workingSetMiB, now.peakMiB, now.peakMiB - before.peakMiB);
    before = now;
  };

  std::printf("  start-up check\n");
  Clock::time_point began = Clock::now();
  std::optional<orv::manifest::LocalVersionRecord> installed = orv::manifest::LocalVersionRecord::Load(appDir, &trust);
  step("load the local version record", began);
  began = Clock::now();
  orv::manifest::ReleaseReading reading =
      orv::manifest::ReadRelease(std::move(*offered), trust, installed->Installed());
  step("read the release", began);
  if (!reading.release) {
    std::printf("  the release was refused: %ls\n", reading.refusal.c_str());
    return false;
  }
  installed.reset();
  step("(the check's record let go)", Clock::now());
  std::printf("  update job, from the release the check kept\n");
  began = Clock::now();
  installed = orv::manifest::LocalVersionRecord::Load(appDir, &trust);
  step("load the local version record", began);
  began = Clock::now();
  const std::wstring refusal = orv::manifest::RecheckRelease(*reading.release, trust, installed->Installed());
  step("judge the kept release again", began);
  if (!refusal.empty()) {
    std::printf("  the release was refused: %ls\n", refusal.c_str());
    return false;
  }
  began = Clock::now();
  const orv::job::DownloadList downloads =
      orv::job::SelectDownloads(*reading.release, *installed, false, L"http://127.0.0.1/OrvFGUpdate/", L"Updater");
  step("select the changed files", began);
  reading.release.reset();
  step("(the release let go)", Clock::now());
  const Memory end = MemoryNow();
  std::printf("  %zu files selected; the steps raised the peak by %.1f MiB over the working set they began with\n",
              downloads.size(), end.peakMiB - start.workingSetMiB);
  return downloads.size() == static_cast<size_t>(kReleaseEntries / kChangeEvery);
}

}  // namespace

// Builds the index of `names` and looks each of them up, timed together.
void ReportIndex(const char* label, const std::vector<std::wstring>& names) {
  std::vector<orv::manifest::FileVersionIndex::Entry> entries;
  entries.reserve(names.size());
  for (const std::wstring& name : names) entries.push_back({name, L"", L"1.0"});
  size_t found = 0;
  std::uint32_t longestRun = 0;
  const Timing timing = TimeRuns(3, [&] {
    const orv::manifest::FileVersionIndex index(entries);
    found = 0;
    for (const std::wstring& name : names) found += index.Find(name, L"").has_value();
    longestRun = index.LongestRun();
  });
  std::printf("version index, %zu %-34s build and look up each: best %8.1f ms, median %8.1f ms; %zu found, "
              "longest run of taken slots %u\n",
              names.size(), label, timing.best, timing.median, found, longestRun);
}

void ReportCraftedNames() {
  const std::vector<std::wstring> crafted = orv::test::FormerlyCollidingNames(15);
  std::vector<std::wstring> random;
  std::uint32_t state = 1;
  for (const std::wstring& name : crafted) {
    std::wstring text(name.size(), L'\0');
    for (wchar_t& c : text) {
      state = state * 1664525u + 1013904223u;
      c = static_cast<wchar_t>(0x4E00 + (state >> 20));
    }
    random.push_back(std::move(text));
  }
  ReportIndex("random names:", random);
  ReportIndex("names of one former slot:", crafted);
}

int wmain(int argc, wchar_t** argv) {
  const bool forms = std::wstring(argv[argc - 1]) == L"--forms";
  if (argc >= 3 && std::wstring(argv[1]) == L"--write-job-step-files") {
    return WriteJobStepFiles(std::wstring(argv[2]) + L"\\", forms);
  }
  wchar_t tempBase[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH, tempBase);
  const std::wstring installDir =
      std::wstring(tempBase) + L"orv_manifest_bench_" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
  const std::wstring appDir = installDir + L"Orv_Update\\";
  std::error_code ignored;
  std::filesystem::create_directories(appDir, ignored);
  if (!ReportJobSteps(appDir, forms)) {
    std::printf("the job steps failed\n");
    return 1;
  }
  if (forms) {
    std::filesystem::remove_all(installDir, ignored);
    return 0;
  }

  const std::wstring serverText = MakeManifest(0);
  const std::string serverUtf8 = WithDeclaredEncoding(serverText, L"UTF-8");
  const std::string serverGbk = WithDeclaredEncoding(serverText, L"gb2312");
  const std::string localRecord = WithDeclaredEncoding(MakeManifest(-1), L"gb2312");
  if (serverGbk.empty() || localRecord.empty() ||
      !orv::win::ReplaceWholeFile(orv::manifest::LocalVersionRecordPath(appDir), localRecord)) {
    std::printf("could not prepare the files\n");
    return 1;
  }
  std::printf("manifest and local record: %d entries each\n", kEntries);

  ReportParse("(UTF-8)", serverUtf8);
  ReportParse("(declared gb2312)", serverGbk);
  // Parsing is mostly first writes to fresh memory; this machine's price for that, for scale.
  const size_t decodedBytes = serverText.size() * sizeof(wchar_t);
  const Timing fill = TimeRuns(kParseRuns, [&] { std::vector<char> fresh(decodedBytes, 1); });
  std::printf("for scale: filling a fresh buffer of %zu bytes (the decoded text): best %.1f ms, median %.1f ms\n",
              decodedBytes, fill.best, fill.median);

  // The comparison stage looks up every server entry once.
  const orv::xml::ParseResult server = orv::xml::ParseDocument(serverGbk, orv::win::SystemCodePageDecoder());
  const orv::xml::Node structElement = *server.Value().Root().FirstChildElement(L"Struct");
  std::vector<std::pair<std::wstring, std::wstring>> keys;
  for (size_t i = 0; i < structElement.ChildCount(); ++i) {
    const orv::xml::Node entry = structElement.Child(i);
    if (!entry.IsElement()) continue;
    keys.emplace_back(std::wstring(entry.FirstChildElement(L"filename")->Child(0).Value()),
                      std::wstring(entry.FirstChildElement(L"dir")->Child(0).Value()));
  }

  Clock::time_point start = Clock::now();
  const orv::manifest::LocalVersionRecord snapshot = orv::manifest::LocalVersionRecord::Load(appDir);
  const double loadMs = MillisecondsSince(start);
  start = Clock::now();
  size_t found = 0;
  for (const auto& [fileName, dir] : keys) {
    const std::optional<std::wstring> version = snapshot.FindFileVersion(fileName, dir);
    if (version && !version->empty()) ++found;
  }
  const double snapshotMs = MillisecondsSince(start);
  std::printf("snapshot: load (read, parse, index) %.1f ms; %zu lookups %.2f ms (%zu found); together %.1f ms\n",
              loadMs, keys.size(), snapshotMs, found, loadMs + snapshotMs);

  start = Clock::now();
  for (int i = 0; i < kRereadLookups; ++i) {
    const auto& [fileName, dir] = keys[static_cast<size_t>(i) * keys.size() / kRereadLookups];
    orv::manifest::FindLocalFileVersion(appDir, fileName, dir);
  }
  const double rereadMs = MillisecondsSince(start);
  const double rereadScaled = rereadMs * static_cast<double>(keys.size()) / kRereadLookups;
  std::printf("re-reading lookup: %d lookups %.0f ms, scaled to %zu: %.0f ms (%.0f times the snapshot's total)\n",
              kRereadLookups, rereadMs, keys.size(), rereadScaled, rereadScaled / (loadMs + snapshotMs));

  ReportCraftedNames();

  const std::wstring largeText = MakeManifest(0, kLargeEntries);
  std::printf("large manifest: %d entries, damaged by one byte near its end\n", kLargeEntries);
  ReportLargeManifest("(UTF-8)", "(UTF-8, bad byte)", WithDeclaredEncoding(largeText, L"UTF-8"));
  const std::string largeGbk = WithDeclaredEncoding(largeText, L"gb2312");
  ReportLargeManifest("(declared gb2312)", "(gb2312, bad byte)", largeGbk);
  // Bytes that decode but break the XML near the end: the end tag of the last
  // entry misnamed.
  std::string misnamed = largeGbk;
  const size_t endTag = misnamed.rfind("</File>");
  misnamed[endTag + 2] = 'X';
  ReportRefusal("(gb2312, bad end tag)", misnamed, endTag);

  std::filesystem::remove_all(installDir, ignored);
  return 0;
}
