#include "release/compressed_forms.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <memory>
#include <thread>

#include "base/sha256.h"
#include "base/text_rules.h"
#include "manifest/transfer_forms.h"
#include "release/diff_patch_maker.h"
#include "release/release_entries.h"
#include "release/work_progress.h"
#include "release/zstd_encoder.h"
#include "win/crypto.h"
#include "win/file_reader.h"
#include "win/held_file.h"
#include "win/mapped_file.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {

bool EndsWithFolded(std::wstring_view name, std::wstring_view suffix) {
  return name.size() > suffix.size() && AsciiUpper(name.substr(name.size() - suffix.size())) == AsciiUpper(suffix);
}

std::wstring Hex(const std::string& digest) {
  const std::string hex = win::ToHex(digest);
  return std::wstring(hex.begin(), hex.end());
}

// A compressed form on its way: written into a file of its own in the
// system's temporary folder as zstd hands it over, hashed as it is written,
// moved beside the file it belongs to once kept, and removed otherwise (also
// when the run fails), so no half-written form is ever left in a release.
class FormFile {
 public:
  FormFile() : file_(std::wstring()) {}
  ~FormFile() {
    if (!placed_) file_.Discard();
  }
  FormFile(const FormFile&) = delete;
  FormFile& operator=(const FormFile&) = delete;

  bool Create(std::wstring& error) {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(std::size(folder)), folder);
    if (length == 0 || length > MAX_PATH) {
      error = L"cannot find the temporary folder";
      return false;
    }
    return file_.CreateUnique(folder, error) && file_.Open(-1, error);
  }
  bool Write(const char* data, std::size_t size, std::wstring& error) { return file_.Write(data, size, error); }
  bool Commit(std::wstring& error) {
    if (!file_.Commit(error)) return false;
    size_ = file_.Size();
    const std::string& hex = *file_.Sha256Hex();
    sha256_.assign(hex.begin(), hex.end());
    return true;
  }
  bool PlaceAt(const std::wstring& target, std::wstring& error) {
    if (!file_.MoveOver(target, error)) return false;
    // A copy across volumes leaves the temporary behind: it goes with the handle.
    placed_ = SamePathText(file_.Path(), target);
    file_.Close();
    return true;
  }
  std::uint64_t Size() const { return size_; }
  const std::wstring& Sha256() const { return sha256_; }

 private:
  static bool SamePathText(const std::wstring& a, const std::wstring& b) { return AsciiUpper(a) == AsciiUpper(b); }

  win::HeldFile file_;
  bool placed_ = false;
  std::uint64_t size_ = 0;
  std::wstring sha256_;
};

// The file being compressed, read in order and hashed on the way, so that a
// file that changed since it was described is caught.
class HashingSource : public ByteSource {
 public:
  explicit HashingSource(ByteSource& source) : source_(source) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::optional<std::size_t> got = source_.Read(buffer, size);
    if (got) hasher_.Add({buffer, *got});
    return got;
  }
  std::wstring Sha256Hex() { return Hex(hasher_.Finish()); }

 private:
  ByteSource& source_;
  Sha256Hasher hasher_;
};

// An earlier release's version of a file.
struct Earlier {
  std::wstring path;
  std::wstring sha256;
  std::uint64_t size = 0;
  std::unique_ptr<FormFile> patch = {};  // once made, while it may save bytes
  std::unique_ptr<FormFile> diff = {};   // the byte-wise diff, the same
  std::wstring noPatch = {};             // why there is none
};

// All that is done for one file.
struct FileWork {
  const FoundFile* file = nullptr;
  ReleaseEntry* entry = nullptr;
  std::vector<Earlier> earlier;
  std::unique_ptr<FormFile> whole;  // the compressed whole, while it saves bytes
  std::size_t pending = 0;          // its jobs not yet done
};

struct Job {
  FileWork* work = nullptr;
  std::optional<std::size_t> earlier;  // the reference of a patch; none for the whole
  std::uint64_t bytes = 0;             // the file's bytes it compresses
  bool diff = false;                   // the byte-wise diff rather than the zstd patch
};

// A whole file is cut into pieces of this size for zstd's workers: smaller
// ones cost ratio (each piece starts its matches afresh, apart from the
// long-distance ones), larger ones leave cores idle and hold more memory
// (every worker holds a piece in and a piece out).
constexpr std::uint64_t kWholePiece = 16ull << 20;
// What one of zstd's workers holds at level 19 with a long window: its match
// tables and the buffers of the pieces in flight.
constexpr std::uint64_t kWorkerMemory = 112ull << 20;

// The jobs in flight together stay within about half the memory there is.
std::uint64_t MemoryBudget() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  const std::uint64_t physical = ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 4ull << 30;
  return std::max<std::uint64_t>(physical / 2, 1ull << 30);
}

std::uint64_t DivideUp(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

class Compressor {
 public:
  Compressor(std::vector<FileWork>& works, std::wstring_view prefix, std::vector<std::wstring>& notes,
             FormsOutput output)
      : works_(works), prefix_(prefix), notes_(notes), output_(output) {}

  bool Run(std::wstring& error) {
    std::vector<Job> jobs;
    std::uint64_t bytes = 0;
    for (FileWork& work : works_) {
      if (work.entry->size > 0) jobs.push_back({&work, std::nullopt, work.entry->size});
      for (std::size_t i = 0; i < work.earlier.size(); ++i) {
        if (!work.earlier[i].noPatch.empty()) continue;
        jobs.push_back({&work, i, work.entry->size});
        if (CanDiff(work.earlier[i].size, work.entry->size)) jobs.push_back({&work, i, work.entry->size, true});
      }
    }
    for (const Job& job : jobs) {
      ++job.work->pending;
      bytes += job.bytes;
    }
    // The largest first, so that no large file starts last.
    // A diff sorts every suffix of the earlier file first: the longest of all.
    const auto weight = [](const Job& job) {
      const std::uint64_t read = job.bytes + (job.earlier ? job.work->earlier[*job.earlier].size : 0);
      return job.diff ? read * 3 : read;
    };
    std::stable_sort(jobs.begin(), jobs.end(), [&](const Job& a, const Job& b) { return weight(a) > weight(b); });
    cores_ = std::max(1u, std::thread::hardware_concurrency());
    coresFree_ = cores_;
    const std::size_t threads = std::min<std::size_t>(cores_, jobs.size());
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

  // The cores a job would use: a whole file one per piece; a patch one, since
  // zstd works on it alone (see RunJob).
  std::size_t Wanted(const Job& job) const {
    // A diff seeks strict and lax matches on two threads.
    if (job.diff) return std::min<std::size_t>(2, cores_);
    if (job.earlier) return 1;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(DivideUp(job.bytes, kWholePiece), 1, cores_));
  }

  std::uint64_t MemoryEstimate(const Job& job, std::size_t workers) const {
    if (job.diff) return DiffMemoryEstimate(job.work->earlier[*job.earlier].size, job.work->entry->size);
    // A patch's reference is mapped whole; zstd working alone holds a window of input besides.
    if (job.earlier) {
      const std::uint64_t window = std::min<std::uint64_t>(job.bytes, 1ull << kZstdLongWindowLog);
      return job.work->earlier[*job.earlier].size + window + kWorkerMemory;
    }
    return workers * kWorkerMemory + (16 << 20);
  }

  void Work() {
    ZstdEncoder encoder;
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= jobs_->size() || failed_) return;
      const Job& job = (*jobs_)[index];
      std::size_t workers = 0;
      std::uint64_t estimate = 0;
      {
        std::unique_lock lock(mutex_);
        memoryFree_.wait(lock, [&] {
          if (failed_) return true;
          if (coresFree_ == 0) return false;
          workers = std::min(coresFree_, Wanted(job));
          estimate = MemoryEstimate(job, workers);
          return inUse_ == 0 || inUse_ + estimate <= budget_;
        });
        // After a failure nothing more is written: no job is begun for nothing.
        if (failed_) return;
        coresFree_ -= workers;
        inUse_ += estimate;
      }
      std::wstring error;
      bool ok = false;
      try {
        ok = RunJob(job, encoder, workers, error);
      } catch (const std::bad_alloc&) {
        error = L"out of memory compressing " + job.work->file->path;
      } catch (const std::exception&) {
        error = L"cannot compress " + job.work->file->path;
      }
      {
        const std::lock_guard lock(mutex_);
        coresFree_ += workers;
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

  bool RunJob(const Job& job, ZstdEncoder& encoder, std::size_t workers, std::wstring& error) {
    if (job.diff) return RunDiffJob(job, encoder, workers, error);
    FileWork& work = *job.work;
    const std::wstring name = work.file->RelativePath();
    const WorkProgress::AtWork atWork(
        *progress_,
        job.earlier ? name + L" (patch from " + work.earlier[*job.earlier].sha256.substr(0, 12) + L"…)" : name);

    win::FileReader reader;
    if (!reader.Open(work.file->path, error)) return false;
    if (reader.Size() != work.entry->size) {
      error = L"cannot read " + work.file->path + L" (it changed meanwhile)";
      return false;
    }
    win::MappedFile reference;
    if (job.earlier && !reference.Open(work.earlier[*job.earlier].path, error)) {
      error = L"cannot read " + work.earlier[*job.earlier].path + L": " + error;
      return false;
    }
    auto form = std::make_unique<FormFile>();
    if (!form->Create(error)) return false;
    HashingSource input(reader);
    std::uint64_t told = 0;
    const auto progress = [&](std::uint64_t consumed) {
      progress_->Advanced(consumed - told);
      told = consumed;
    };
    const ZstdSink sink = [&form](const char* data, std::size_t size, std::wstring& sinkError) {
      return form->Write(data, size, sinkError);
    };
    const std::string_view referenceBytes = reference.Bytes();
    // A patch is made by zstd alone on this thread: its workers would match
    // only their first piece against the earlier file (the others see it
    // through the long-distance matcher alone), which made patches of 100 MB
    // three times larger, slower, and took a copy of the earlier file.
    const ZstdThreads threads = job.earlier ? ZstdThreads{0, 0}
                                            : ZstdThreads{static_cast<int>(workers), workers < 2 ? 0 : kWholePiece};
    // It must save bytes: smaller than the file.
    const std::uint64_t limit = work.entry->size - 1;
    const ZstdEncoder::Outcome outcome = encoder.Compress(
        input, work.entry->size,
        {reinterpret_cast<const std::uint8_t*>(referenceBytes.data()), referenceBytes.size()}, threads, limit,
        progress, sink, error);
    progress_->Advanced(job.bytes - told);
    if (outcome == ZstdEncoder::Outcome::kFailed) {
      error = work.file->path + L": " + error;
      return false;
    }
    if (outcome == ZstdEncoder::Outcome::kDone && input.Sha256Hex() != work.entry->sha256) {
      error = L"cannot compress " + work.file->path + L": it changed meanwhile";
      return false;
    }
    if (outcome != ZstdEncoder::Outcome::kDone) return true;
    if (!form->Commit(error)) return false;
    const std::lock_guard lock(mutex_);
    if (job.earlier) {
      work.earlier[*job.earlier].patch = std::move(form);
    } else {
      work.whole = std::move(form);
    }
    return true;
  }

  // The diff needs both files whole: the earlier one mapped, the new one read
  // (its suffix array and streams are as large anyway).
  bool RunDiffJob(const Job& job, ZstdEncoder& encoder, std::size_t workers, std::wstring& error) {
    FileWork& work = *job.work;
    Earlier& earlier = work.earlier[*job.earlier];
    const WorkProgress::AtWork atWork(*progress_, work.file->RelativePath() + L" (diff from " +
                                                      earlier.sha256.substr(0, 12) + L"…)");
    const std::optional<std::string> input = win::ReadWholeFile(work.file->path);
    if (!input || input->size() != work.entry->size || Hex(Sha256Digest(*input)) != work.entry->sha256) {
      error = L"cannot read " + work.file->path + L" (or it changed meanwhile)";
      return false;
    }
    win::MappedFile reference;
    if (!reference.Open(earlier.path, error)) {
      error = L"cannot read " + earlier.path + L": " + error;
      return false;
    }
    // The diff tells its work over both files; the total counts the new file's bytes.
    const std::uint64_t both = work.entry->size + earlier.size;
    std::uint64_t told = 0;
    const auto progress = [&](std::uint64_t done) {
      const std::uint64_t now = static_cast<std::uint64_t>(static_cast<double>(std::min(done, both)) /
                                                           static_cast<double>(both) * static_cast<double>(job.bytes));
      if (now <= told) return;
      progress_->Advanced(now - told);
      told = now;
    };
    const std::string_view old = reference.Bytes();
    std::string out;
    const ZstdEncoder::Outcome outcome =
        MakeDiffPatch({reinterpret_cast<const std::uint8_t*>(old.data()), old.size()},
                      {reinterpret_cast<const std::uint8_t*>(input->data()), input->size()}, encoder,
                      static_cast<int>(std::max<std::size_t>(1, workers)), work.entry->size - 1, progress, out, error);
    progress_->Advanced(job.bytes - told);
    if (outcome == ZstdEncoder::Outcome::kFailed) {
      error = work.file->path + L": " + error;
      return false;
    }
    if (outcome != ZstdEncoder::Outcome::kDone) return true;
    auto form = std::make_unique<FormFile>();
    if (!form->Create(error) || !form->Write(out.data(), out.size(), error) || !form->Commit(error)) return false;
    const std::lock_guard lock(mutex_);
    earlier.diff = std::move(form);
    return true;
  }

  // Moves what saves bytes beside the file and fills the entry; with the
  // mutex held (or before the threads start).
  bool Finish(FileWork& work, std::wstring& error) {
    ReleaseEntry& entry = *work.entry;
    const FoundFile& file = *work.file;
    const std::wstring zstPath = file.path + std::wstring(kZstSuffix);
    if (work.whole) {
      if (output_ == FormsOutput::kWrite && !work.whole->PlaceAt(zstPath, error)) return false;
      entry.zst = DownAddress(prefix_, file.dir, file.fileName + std::wstring(kZstSuffix));
      entry.zstSize = work.whole->Size();
      entry.zstSha256 = work.whole->Sha256();
    } else if (win::IsExistingFile(zstPath)) {
      // Left for the publisher to remove: it may be a file of their own.
      notes_.push_back(L"left " + file.RelativePath() + std::wstring(kZstSuffix) +
                       L" as it is: the file no longer compresses, and the manifest does not name it");
    }
    const std::uint64_t best = work.whole ? work.whole->Size() : entry.size;
    for (Earlier& earlier : work.earlier) {
      // The smaller of the two kinds, where it saves bytes; a tie goes to the
      // zstd patch, which every updater with patches applies.
      const bool byteDiff = earlier.diff && (!earlier.patch || earlier.diff->Size() < earlier.patch->Size());
      FormFile* const chosen = byteDiff ? earlier.diff.get() : earlier.patch.get();
      if (chosen && chosen->Size() < best) {
        const std::wstring patchName = byteDiff ? DiffFileName(file.fileName, earlier.sha256)
                                                : PatchFileName(file.fileName, earlier.sha256);
        if (output_ == FormsOutput::kWrite &&
            !chosen->PlaceAt(file.path.substr(0, file.path.size() - file.fileName.size()) + patchName, error)) {
          return false;
        }
        entry.patches.push_back(
            {DownAddress(prefix_, file.dir, patchName), chosen->Size(), chosen->Sha256(), earlier.sha256, byteDiff});
      } else if (earlier.noPatch.empty()) {
        earlier.noPatch = L"no gain (not smaller than the " +
                          std::wstring(work.whole ? L"compressed file" : L"file") + L")";
      }
      earlier.patch.reset();
      earlier.diff.reset();
      earlier.diff.reset();
      if (!earlier.noPatch.empty()) {
        notes_.push_back(L"no patch for " + file.RelativePath() + L" from " + earlier.path + L": " + earlier.noPatch);
      }
    }
    work.whole.reset();
    return true;
  }

  std::vector<FileWork>& works_;
  const std::wstring_view prefix_;
  std::vector<std::wstring>& notes_;
  const FormsOutput output_;
  std::vector<Job>* jobs_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::size_t cores_ = 1;
  std::optional<WorkProgress> progress_;
  std::mutex mutex_;
  std::condition_variable memoryFree_;
  std::size_t coresFree_ = 0;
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
                          std::vector<std::wstring>& notes, std::wstring& error, FormsOutput output) {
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
      } else if (digest->size == 0) {
        earlier.noPatch = L"no gain (the earlier file is empty)";
      }
    }
    if (!held && !earlierRoots.empty()) notes.push_back(L"no patch for " + files[i].RelativePath() + L": no earlier version");
  }
  return Compressor(works, prefix, notes, output).Run(error);
}

}  // namespace orv::release
