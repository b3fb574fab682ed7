// Stage 3: every selected file into the staging folder. Up to N transfers run
// ahead on threads of their own (FetchAhead); the stage itself follows the
// files in list order, so the label, the lines and the progress bar read as if
// they came one after another.
#include <atomic>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text_rules.h"
#include "client/prefs_reader.h"
#include "job/fetch_ahead.h"
#include "job/ways/file_transfer.h"
#include "job/job_rules.h"
#include "job/resume_store.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/held_file.h"
#include "win/reparse_check.h"

namespace orv::job {

// What each transfer has received so far, written by its thread and read by
// the stage.
struct TransferWatches {
  explicit TransferWatches(std::size_t count) : announced(count), bytes(count), results(count) {
    for (auto& value : announced) value.store(-1, std::memory_order_relaxed);
  }
  std::vector<std::atomic<std::int64_t>> announced;  // -1 until the body begins
  std::vector<std::atomic<std::int64_t>> bytes;
  std::vector<FetchedFile> results;  // read only once the transfer has run
  std::atomic<std::size_t> turn{0};  // the file the stage shows
  std::atomic<std::size_t> furthestBegun{0};
};

namespace {

constexpr std::chrono::milliseconds kProgressPoll{50};

// A transfer that shares its resume store's file with an earlier one starts
// only once the earlier file has been put in place.
std::vector<std::size_t> TransfersTiedToEarlier(const DownloadList& downloads, bool verifying) {
  std::vector<std::size_t> after(downloads.size(), FetchAhead::kNone);
  if (!verifying) return after;
  std::unordered_map<std::wstring, std::size_t> lastWithStem;
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    const std::optional<std::wstring> stem = ResumeStem(downloads[i].sha256, downloads[i].size);
    if (!stem) continue;
    const auto [earlier, first] = lastWithStem.try_emplace(*stem, i);
    if (!first) {
      after[i] = earlier->second;
      earlier->second = i;
    }
  }
  return after;
}

}  // namespace

unsigned UpdateJob::TransfersInFlight() const {
  return job::TransfersInFlight(client::ReadPrefsValue(AppDir() + L"..\\OrvData\\Orv.xml", L"updatetransfers"));
}

UpdateJob::Downloaded UpdateJob::DownloadFiles(const DownloadList& downloads, bool verifying) {
  Downloaded downloaded;
  try {
    Status(Messages().Psldownloadingfiles);
    const std::wstring staging = AppDir() + L"DownLoad";
    // With administrator rights neither the staging folder nor the resume
    // store may lead outside the installation: nothing is fetched then.
    for (const std::wstring& folder : {staging + L"\\", ResumeStoreFolder(AppDir())}) {
      if (const std::wstring way = win::ReparsePointOnTheWay(folder + L"x"); !way.empty()) {
        win::LogEvent(L"[download] nothing fetched: " + way);
        return downloaded;
      }
    }
    win::CreateFolderTree(staging);
    const std::wstring prefix = staging + L"\\";
    StageProgressBegins(downloads, verifying);
    if (verifying) TidyResumeStoreFor(AppDir(), downloads);

    TransferWatches watches(downloads.size());
    const unsigned inFlight = TransfersInFlight();
    // Each thread has its own HTTP client, and so its own connections.
    const auto makeRunner = [&]() -> FetchAhead::Runner {
      auto http = std::make_shared<win::HttpClient>();
      http->SetStopCheck([this] { return Terminated(); });
      return [&, http](std::size_t index) {
        win::HttpEvents events;
        events.begin = [&, index](std::int64_t announced) {
          watches.bytes[index].store(0);
          watches.announced[index].store(announced);
          std::size_t furthest = watches.furthestBegun.load();
          while (furthest < index && !watches.furthestBegun.compare_exchange_weak(furthest, index)) {
          }
        };
        events.progress = [&, index](std::int64_t bytes) { watches.bytes[index].store(bytes); };
        // A file built from blocks shows the bytes it fetches, as a transfer does.
        const BlockFetchEvents blockEvents{events.begin, events.progress, [this] { return Terminated(); }, inFlight};
        http->SetEvents(std::move(events));
        if (Trim(downloads[index].downUrl).empty()) return;
        win::HeldLogLines held;
        watches.results[index] = FetchFile(*http, downloads[index], AppDir(), prefix, verifying, blockEvents);
        watches.results[index].logLines = held.Take();
      };
    };
    std::optional<FetchAhead> ahead;
    ahead.emplace(TransfersTiedToEarlier(downloads, verifying), inFlight, makeRunner, [this] { return Terminated(); });
    win::LogEvent(L"[download] " + std::to_wstring(downloads.size()) + L" files, up to " +
                  std::to_wstring(inFlight) + L" transfers in flight");

    downloaded.staged.reserve(downloads.size());
    // Where each place's latest staged file is, by the place in upper case.
    std::unordered_map<std::wstring, std::size_t> stagedAt;
    stagedAt.reserve(downloads.size());
    for (std::size_t index = 0; index < downloads.size(); ++index) {
      const DownloadRecord& record = downloads[index];
      if (StopsAt(CheckPoint::kBeforeFile)) {
        downloaded.result = StageResult::kStopped;
        break;
      }
      watches.turn.store(index);
      StageFileBegins();
      // The label shows exactly this text, so the line needs no reading it back.
      Window().ShowFileWithStatus(record.fileName,
                                  i18n::ValueLine(Messages(), Messages().Psldownloading, record.fileName));
      const std::wstring stagedPath = prefix + record.dir + record.fileName;
      // A later record of the same place replaces the earlier one's staged file,
      // which must let go of it first.
      const auto [place, first] = stagedAt.try_emplace(AsciiUpper(stagedPath), downloaded.staged.size());
      if (!first) {
        downloaded.staged[place->second].held.reset();
        place->second = downloaded.staged.size();
      }
      downloaded.staged.push_back(StagedFile{record, stagedPath});
      if (Trim(record.downUrl).empty()) {
        ahead->HandBack(index);
        continue;
      }
      FollowTransfer(*ahead, watches, index);
      FetchedFile& fetched = watches.results[index];
      win::WriteLogLines(std::exchange(fetched.logLines, {}));
      if (fetched.stopped || (!fetched.held && Terminated())) {
        downloaded.result = StageResult::kStopped;
        break;
      }
      PlaceFetchedFile(fetched, prefix, downloaded.staged.back());
      ahead->HandBack(index);
      // Not held: the file was not fetched, or not taken.
      if (!downloaded.staged.back().held) StageFileFailed();
    }
    if (downloaded.result == StageResult::kStopped) {
      // Whatever was fetched ahead of the stop is not put in place.
      ahead.reset();
      for (std::size_t i = 0; i < watches.results.size(); ++i) {
        FetchedFile& fetched = watches.results[i];
        win::WriteLogLines(std::exchange(fetched.logLines, {}));
        // A whole file that matches the release stays for the next run.
        if (verifying && fetched.held && KeepCheckedFile(AppDir(), downloads[i], *fetched.held, fetched.held->Path())) {
          fetched = FetchedFile{};
          continue;
        }
        LetGo(fetched);
      }
      return downloaded;
    }
    StageProgressEnds();
    Window().SetFileNameLabel(L"");
    ShowPercent(0);
    downloaded.result = StageResult::kGoOn;
  } catch (...) {
    downloaded.result = StageResult::kFailed;
  }
  return downloaded;
}

void UpdateJob::FollowTransfer(FetchAhead& ahead, TransferWatches& watches, std::size_t index) {
  bool begun = false;
  std::int64_t shownBytes = -1;
  for (;;) {
    const bool ended = ahead.WaitFor(index, kProgressPoll);
    const std::int64_t announced = watches.announced[index].load();
    if (!begun && announced >= 0) {
      TransferBegins(announced);
      begun = true;
    }
    const std::int64_t bytes = watches.bytes[index].load();
    if (begun && bytes != shownBytes) {
      shownBytes = bytes;
      TransferMoves(bytes);
    }
    // The task-bar button counts the bytes of the files fetched ahead too.
    if (stageProgress_) {
      const std::size_t furthest = std::min(watches.furthestBegun.load(), watches.announced.size() - 1);
      for (std::size_t ahead_index = index + 1; ahead_index <= furthest; ++ahead_index) {
        const std::int64_t aheadAnnounced = watches.announced[ahead_index].load();
        if (aheadAnnounced < 0) continue;
        stageProgress_->AnnounceAt(ahead_index, aheadAnnounced);
        stageProgress_->MovesAt(ahead_index, watches.bytes[ahead_index].load());
      }
      ShowStageValue(0);
    }
    if (ended) break;
  }
  transferSize_ = 0;
}

void UpdateJob::PlaceFetchedFile(FetchedFile& fetched, const std::wstring& stagingPrefix, StagedFile& staged) {
  if (!fetched.held) return;
  try {
    win::CreateFolderTree(stagingPrefix + staged.record.dir);
    std::wstring error;
    if (fetched.held->MoveOver(staged.stagedPath, error)) {
      staged.held = std::move(fetched.held);
      fetched.kept.reset();
    } else {
      win::LogEvent(L"[download] " + staged.record.Place() + L" not staged: " + error);
      LetGo(fetched);
    }
  } catch (...) {
    LetGo(fetched);
  }
}

}  // namespace orv::job
