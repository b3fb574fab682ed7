#include "release/compressed_forms.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "base/text_rules.h"
#include "manifest/transfer_forms.h"
#include "release/diff_patch_maker.h"
#include "release/release_entries.h"
#include "release/work_progress.h"
#include "release/zstd_encoder.h"
#include "win/crypto.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {

bool EndsWithFolded(std::wstring_view name, std::wstring_view suffix) {
  return name.size() > suffix.size() && AsciiUpper(name.substr(name.size() - suffix.size())) == AsciiUpper(suffix);
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::wstring Hex(const std::string& digest) {
  const std::string hex = win::ToHex(digest);
  return std::wstring(hex.begin(), hex.end());
}

// An earlier release's version of a file.
struct Earlier {
  std::wstring path;
  std::wstring sha256;
  std::uint64_t size = 0;
  std::optional<std::string> patch = {};  // once made, while it may save bytes
  std::optional<std::string> diff = {};   // the byte-wise diff, the same
  std::wstring noPatch = {};              // why there is none
};

// All that is done for one file.
struct FileWork {
  const FoundFile* file = nullptr;
  ReleaseEntry* entry = nullptr;
  std::vector<Earlier> earlier;
  std::optional<std::string> whole;  // the compressed whole, while it saves bytes
  std::size_t pending = 0;           // its jobs not yet done
};

struct Job {
  FileWork* work = nullptr;
  std::optional<std::size_t> earlier;  // the reference of a patch; none for the whole
  std::uint64_t bytes = 0;             // what it reads: file and reference
  bool diff = false;                   // the byte-wise diff rather than the zstd patch
};

// Level 19 with a long window holds several times its window in tables: the
// jobs in flight together stay within about half the memory there is.
std::uint64_t MemoryBudget() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  const std::uint64_t physical = ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 4ull << 30;
  return std::max<std::uint64_t>(physical / 2, 1ull << 30);
}

std::uint64_t MemoryEstimate(const Job& job) {
  if (job.diff) return DiffMemoryEstimate(job.work->earlier[*job.earlier].size, job.work->entry->size);
  constexpr std::uint64_t kWindow = 1ull << kZstdLongWindowLog;
  return job.bytes * 2 + std::min(job.bytes, kWindow) * 6 + (16 << 20);
}

class Compressor {
 public:
  Compressor(std::vector<FileWork>& works, std::wstring_view prefix, std::vector<std::wstring>& notes)
      : works_(works), prefix_(prefix), notes_(notes) {}

  bool Run(std::wstring& error) {
    std::vector<Job> jobs;
    std::uint64_t bytes = 0;
    for (FileWork& work : works_) {
      if (work.entry->size > 0) jobs.push_back({&work, std::nullopt, work.entry->size});
      for (std::size_t i = 0; i < work.earlier.size(); ++i) {
        if (!work.earlier[i].noPatch.empty()) continue;
        const std::uint64_t pairBytes = work.entry->size + work.earlier[i].size;
        jobs.push_back({&work, i, pairBytes});
        if (CanDiff(work.earlier[i].size, work.entry->size)) jobs.push_back({&work, i, pairBytes, true});
      }
    }
    for (const Job& job : jobs) {
      ++job.work->pending;
      bytes += job.bytes;
    }
    // The largest first, so that no large file starts last.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.bytes > b.bytes; });
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>(cores, jobs.size());
    // Few files share the cores through zstd's own workers.
    workers_ = threads == 0 ? 1 : static_cast<int>(std::max<std::size_t>(1, cores / threads));
    budget_ = MemoryBudget();
    std::size_t filesWithWork = 0;
    for (FileWork& work : works_) {
      if (work.pending == 0) {
        if (!Finish(work, error_)) return Fail(error);
      } else {
        ++filesWithWork;
      }
    }
    if (jobs.empty()) return true;
    progress_.emplace(L"compressing", filesWithWork, bytes);
    jobs_ = &jobs;
    {
      std::vector<std::jthread> pool;
      for (std::size_t i = 0; i < threads; ++i) pool.emplace_back([this] { Work(); });
    }
    if (!error_.empty()) return Fail(error);
    return true;
  }

 private:
  bool Fail(std::wstring& error) {
    error = error_;
    return false;
  }

  void Work() {
    ZstdEncoder encoder;
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= jobs_->size() || failed_) return;
      const Job& job = (*jobs_)[index];
      const std::uint64_t estimate = MemoryEstimate(job);
      {
        std::unique_lock lock(mutex_);
        memoryFree_.wait(lock, [&] { return failed_ || inUse_ == 0 || inUse_ + estimate <= budget_; });
        // After a failure nothing more is written: no job is begun for nothing.
        if (failed_) return;
        inUse_ += estimate;
      }
      std::wstring error;
      bool ok = false;
      try {
        ok = RunJob(job, encoder, error);
      } catch (const std::bad_alloc&) {
        error = L"out of memory compressing " + job.work->file->path;
      } catch (const std::exception&) {
        error = L"cannot compress " + job.work->file->path;
      }
      {
        const std::lock_guard lock(mutex_);
        inUse_ -= estimate;
        if (!ok && error_.empty()) error_ = error;
        if (ok && --job.work->pending == 0 && error_.empty()) {
          if (!Finish(*job.work, error_)) failed_ = true;
          progress_->FileDone();
        }
        if (!error_.empty()) failed_ = true;
      }
      memoryFree_.notify_all();
    }
  }

  bool RunJob(const Job& job, ZstdEncoder& encoder, std::wstring& error) {
    FileWork& work = *job.work;
    const std::wstring name = work.file->RelativePath();
    progress_->Started(job.earlier ? name + (job.diff ? L" (diff from " : L" (patch from ") +
                                         work.earlier[*job.earlier].sha256.substr(0, 12) + L"…)"
                                   : name);
    const std::optional<std::string> input = win::ReadWholeFile(work.file->path);
    if (!input || input->size() != work.entry->size) {
      error = L"cannot read " + work.file->path + L" (or it changed meanwhile)";
      return false;
    }
    std::optional<std::string> reference;
    if (job.earlier) {
      reference = win::ReadWholeFile(work.earlier[*job.earlier].path);
      if (!reference) {
        error = L"cannot read " + work.earlier[*job.earlier].path;
        return false;
      }
    }
    std::uint64_t told = 0;
    const std::uint64_t referenceBytes = reference ? reference->size() : 0;
    // zstd tells the input taken in; the diff tells its work done of both files' bytes.
    const auto progress = [&](std::uint64_t consumed) {
      const std::uint64_t now = job.diff ? consumed : consumed + (consumed == input->size() ? referenceBytes : 0);
      if (now <= told) return;
      progress_->Advanced(now - told);
      told = now;
    };
    std::string out;
    // It must save bytes: smaller than the file.
    const std::uint64_t limit = input->size() - 1;
    const ZstdEncoder::Outcome outcome =
        job.diff ? MakeDiffPatch(Bytes(*reference), Bytes(*input), encoder, workers_, limit, progress, out, error)
                 : encoder.Compress(Bytes(*input), reference ? Bytes(*reference) : std::span<const std::uint8_t>{},
                                    workers_, limit, progress, out, error);
    progress_->Advanced(job.bytes - told);
    if (outcome == ZstdEncoder::Outcome::kFailed) {
      error = work.file->path + L": " + error;
      return false;
    }
    const std::lock_guard lock(mutex_);
    if (job.earlier) {
      Earlier& earlier = work.earlier[*job.earlier];
      if (outcome == ZstdEncoder::Outcome::kDone) (job.diff ? earlier.diff : earlier.patch) = std::move(out);
    } else if (outcome == ZstdEncoder::Outcome::kDone) {
      work.whole = std::move(out);
    }
    return true;
  }

  // Writes what saves bytes and fills the entry; with the mutex held (or
  // before the threads start).
  bool Finish(FileWork& work, std::wstring& error) {
    ReleaseEntry& entry = *work.entry;
    const FoundFile& file = *work.file;
    const std::wstring zstPath = file.path + std::wstring(kZstSuffix);
    if (work.whole) {
      if (!Write(zstPath, *work.whole, error)) return false;
      entry.zst = DownAddress(prefix_, file.dir, file.fileName + std::wstring(kZstSuffix));
      entry.zstSize = work.whole->size();
      entry.zstSha256 = Hex(*win::Sha256(*work.whole));
    } else if (win::IsExistingFile(zstPath)) {
      // Left for the publisher to remove: it may be a file of their own.
      notes_.push_back(L"left " + file.RelativePath() + std::wstring(kZstSuffix) +
                       L" as it is: the file no longer compresses, and the manifest does not name it");
    }
    const std::uint64_t best = work.whole ? work.whole->size() : entry.size;
    for (Earlier& earlier : work.earlier) {
      // The smaller of the two kinds, where it saves bytes; a tie goes to the
      // zstd patch, which every updater with patches applies.
      const bool byteDiff = earlier.diff && (!earlier.patch || earlier.diff->size() < earlier.patch->size());
      const std::optional<std::string>& chosen = byteDiff ? earlier.diff : earlier.patch;
      if (chosen && chosen->size() < best) {
        const std::wstring patchName = byteDiff ? DiffFileName(file.fileName, earlier.sha256)
                                                : PatchFileName(file.fileName, earlier.sha256);
        if (!Write(file.path.substr(0, file.path.size() - file.fileName.size()) + patchName, *chosen, error)) {
          return false;
        }
        entry.patches.push_back({DownAddress(prefix_, file.dir, patchName), chosen->size(), Hex(*win::Sha256(*chosen)),
                                 earlier.sha256, byteDiff});
      } else if (earlier.noPatch.empty()) {
        earlier.noPatch = L"no gain (not smaller than the " +
                          std::wstring(work.whole ? L"compressed file" : L"file") + L")";
      }
      earlier.patch.reset();
      earlier.diff.reset();
      if (!earlier.noPatch.empty()) {
        notes_.push_back(L"no patch for " + file.RelativePath() + L" from " + earlier.path + L": " + earlier.noPatch);
      }
    }
    work.whole.reset();
    return true;
  }

  static bool Write(const std::wstring& path, const std::string& bytes, std::wstring& error) {
    if (win::ReplaceWholeFile(path, bytes)) return true;
    error = L"cannot write " + path;
    return false;
  }

  std::vector<FileWork>& works_;
  const std::wstring_view prefix_;
  std::vector<std::wstring>& notes_;
  std::vector<Job>* jobs_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  int workers_ = 1;
  std::optional<WorkProgress> progress_;
  std::mutex mutex_;
  std::condition_variable memoryFree_;
  std::uint64_t budget_ = 0;
  std::uint64_t inUse_ = 0;
  std::wstring error_;
};

}  // namespace

std::wstring PatchFileName(std::wstring_view fileName, std::wstring_view fromSha256) {
  return std::wstring(fileName) + L"." + std::wstring(fromSha256) + std::wstring(kPatchSuffix);
}

std::wstring DiffFileName(std::wstring_view fileName, std::wstring_view fromSha256) {
  return std::wstring(fileName) + L"." + std::wstring(fromSha256) + std::wstring(kDiffSuffix);
}

bool IsCompressedFormFile(std::wstring_view fileName, const std::wstring& path) {
  if (EndsWithFolded(fileName, kZstSuffix)) {
    return win::IsExistingFile(path.substr(0, path.size() - kZstSuffix.size()));
  }
  const std::wstring_view suffix = EndsWithFolded(fileName, kPatchSuffix) ? kPatchSuffix
                                   : EndsWithFolded(fileName, kDiffSuffix) ? kDiffSuffix
                                                                           : std::wstring_view{};
  if (suffix.empty()) return false;
  // "<file>.<64 hexadecimal digits>.zstpatch" (or .orvdiff) beside <file>.
  constexpr std::size_t kDigest = 64;
  const std::size_t stem = fileName.size() - suffix.size();
  if (stem < kDigest + 2 || fileName[stem - kDigest - 1] != L'.') return false;
  const std::wstring_view digest = fileName.substr(stem - kDigest, kDigest);
  const bool hex = std::all_of(digest.begin(), digest.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
  });
  const std::size_t tail = kDigest + 1 + suffix.size();
  return hex && win::IsExistingFile(path.substr(0, path.size() - tail));
}

bool WriteCompressedForms(const std::vector<FoundFile>& files, std::vector<ReleaseEntry>& entries,
                          std::wstring_view prefix, const std::vector<std::wstring>& earlierRoots,
                          std::vector<std::wstring>& notes, std::wstring& error) {
  std::vector<FileWork> works(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileWork& work = works[i];
    work.file = &files[i];
    work.entry = &entries[i];
    bool held = false;  // an earlier release held the file
    for (const std::wstring& root : earlierRoots) {
      const std::wstring path = root + files[i].dir + files[i].fileName;
      if (!win::IsExistingFile(path)) continue;
      held = true;
      const std::optional<win::FileDigest> digest = win::Sha256OfFile(path);
      if (!digest) {
        error = L"cannot read " + path;
        return false;
      }
      const std::wstring sha256 = Hex(digest->sha256);
      if (sha256 == work.entry->sha256) continue;  // unchanged since that release
      if (std::any_of(work.earlier.begin(), work.earlier.end(), [&](const Earlier& e) { return e.sha256 == sha256; })) {
        continue;  // the same version in another folder
      }
      Earlier& earlier = work.earlier.emplace_back(Earlier{path, sha256, digest->size});
      if (work.earlier.size() > manifest::kMostPatches) {
        earlier.noPatch = L"an entry carries at most " + std::to_wstring(manifest::kMostPatches) + L" patches";
      } else if (!PatchWindowLog(digest->size, work.entry->size)) {
        earlier.noPatch = L"too large for the window (earlier and new file together above 1 GiB)";
      } else if (work.entry->size == 0) {
        earlier.noPatch = L"no gain (the file is empty)";
      }
    }
    if (!held && !earlierRoots.empty()) notes.push_back(L"no patch for " + files[i].RelativePath() + L": no earlier version");
  }
  return Compressor(works, prefix, notes).Run(error);
}

}  // namespace orv::release
