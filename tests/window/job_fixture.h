// An update job on a temporary installation, against the real test server.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/path_rules.h"
#include "job/install/install_recovery.h"
#include "job/self_update_finish.h"
#include "job/update_job.h"
#include "manifest/local_version_record.h"
#include "manifest/release.h"
#include "support/manifest_builder.h"
#include "support/signed_release.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "update_window_fixture.h"
#include "win/diagnostic_log.h"
#include "win/held_file.h"
#include "win/whole_file.h"

namespace orv::test {

class JobTest : public UpdateWindowTest {
 protected:
  void SetUp() override {
    CreateUpdateWindow();
    ASSERT_TRUE(server.Running()) << std::string(server.Error().begin(), server.Error().end());
    manifestUrl = server.BaseUrl() + L"OrvFGUpdate/Version.xml";
  }

  // Puts a file on the server under OrvFGUpdate/.
  void Publish(const std::wstring& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(serverRoot.Path() + L"OrvFGUpdate\\" + relative, bytes));
  }
  void PublishManifest(const std::string& manifest) { Publish(L"Version.xml", manifest); }

  job::JobEnvironment Environment() {
    job::JobEnvironment environment;
    environment.window = window->Link().Share();
    environment.trust = trust;
    environment.updaterExecutable = updaterExecutable;
    environment.updaterVersion = updaterVersion;
    environment.freeSpace = freeSpace;
    // What the finishing copy does once the updater has ended, done at once:
    // the test's process is no running image of the executable.
    environment.startFinisher = [this](const std::wstring&, std::wstring&) {
      const std::wstring folder = std::wstring(ParentFolderOf(updaterExecutable)) + L"\\";
      for (const std::wstring& line : job::FinishSelfUpdate(folder, job::InstallationFolderOf(folder))) {
        win::LogEvent(line);
      }
      return true;
    };
    environment.askYesNo = [this](const std::wstring& text, const std::wstring&) {
      std::lock_guard lock(mutex);
      questions.push_back(text);
      const bool answer = answers.empty() ? false : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return answer;
    };
    environment.openProgram = [this](const std::wstring& path) {
      std::lock_guard lock(mutex);
      opened.push_back(path);
      return std::wstring();
    };
    environment.beforeCheckPoint = [this](job::CheckPoint point) {
      if (!stopAt || *stopAt != point) return;
      // A job can reach its first check point before RunJob has stored it.
      for (int waited = 0; waited < 5000; ++waited) {
        {
          std::lock_guard lock(mutex);
          if (runningJob) {
            runningJob->Terminate();
            return;
          }
        }
        ::Sleep(1);
      }
    };
    return environment;
  }

  // Runs a whole job on its own thread and waits for its end.
  std::shared_ptr<job::UpdateJob> RunJob(const std::string& prefetched = "", bool updateAll = false,
                                         unsigned timeoutMs = 60000) {
    return RunStartedJob(
        [&] { return win::WorkerThread::Start<job::UpdateJob>(Environment(), manifestUrl, prefetched, updateAll); },
        timeoutMs);
  }
  // The same for a job started from the release a start-up check kept.
  std::shared_ptr<job::UpdateJob> RunJob(std::shared_ptr<const manifest::Release> prefetched, bool updateAll = false,
                                         unsigned timeoutMs = 60000) {
    return RunStartedJob(
        [&] { return win::WorkerThread::Start<job::UpdateJob>(Environment(), manifestUrl, prefetched, updateAll); },
        timeoutMs);
  }

  template <typename StartJob>
  std::shared_ptr<job::UpdateJob> RunStartedJob(StartJob start, unsigned timeoutMs) {
    {
      std::lock_guard lock(mutex);
      runningJob.reset();
    }
    auto started = start();
    {
      std::lock_guard lock(mutex);
      runningJob = started;
    }
    window->UpdateJob = started;
    window->SetBusyButtons();
    EXPECT_TRUE(PumpUntil([&] { return started->Finished(); }, timeoutMs));
    EXPECT_TRUE(PumpUntil([&] { return window->UpdateJob.expired(); }, 2000)) << "the job reports its end";
    return started;
  }

  // A job object whose stages the test drives itself, on the UI thread.
  std::shared_ptr<job::UpdateJob> StageJob(bool updateAll = false) {
    auto created = std::make_shared<job::UpdateJob>(Environment(), manifestUrl, "", updateAll);
    created->BeginRun();
    return created;
  }

  // Reads `manifest` as the job does (against the local record under the
  // fixture's trust) and runs the selection stage on it.
  job::UpdateJob::Selected Select(job::UpdateJob& job, const std::string& manifest) {
    const manifest::LocalVersionRecord installed = manifest::LocalVersionRecord::Load(tree.AppDir(), &trust);
    const manifest::ReleaseReading reading = manifest::ReadRelease(manifest, trust, installed.Installed());
    return job.SelectFiles(reading.release ? &*reading.release : nullptr, installed);
  }

  // Stages `files` (all but those named in `unstaged`) and gives their
  // records, as a signed release and the download stage would.
  job::StagedFiles PrepareInstall(const std::vector<ReleaseFile>& files, const std::vector<std::string>& unstaged = {}) {
    job::StagedFiles staged;
    for (const ReleaseFile& file : files) {
      const std::wstring name(file.fileName.begin(), file.fileName.end());
      const std::wstring dir(file.dir.begin(), file.dir.end());
      if (std::find(unstaged.begin(), unstaged.end(), file.fileName) == unstaged.end()) {
        WriteFileBytes(Staged(dir + name), file.content);
      }
      const std::string hex = Sha256Hex(file.content);
      staged.push_back({{name, dir, L"2", L"", file.content.size(), std::wstring(hex.begin(), hex.end())},
                        Staged(dir + name)});
    }
    return staged;
  }

  std::vector<std::wstring> Log() const { return window->MemStatus.Lines(); }
  bool Idle() const { return window->btnstart.Enabled() && !window->btnstop.Enabled(); }
  std::wstring Installed(const std::wstring& relative) const { return tree.Root() + relative; }
  std::wstring Staged(const std::wstring& relative) const { return tree.AppDir() + L"DownLoad\\" + relative; }
  // True when a download stage of one record staged exactly `bytes`, hashed as written.
  static bool StagedExactly(const job::UpdateJob::Downloaded& downloaded, const std::string& bytes) {
    if (downloaded.staged.size() != 1 || !downloaded.staged[0].held) return false;
    const auto& hex = downloaded.staged[0].held->Sha256Hex();
    // Read as others may read a held file: sharing writing and deleting.
    return hex && *hex == Sha256Hex(bytes) && win::ReadWholeFile(downloaded.staged[0].stagedPath) == bytes;
  }
  // Where a file of these bytes that was fetched and checked waits for the next run.
  std::wstring KeptChecked(const std::string& bytes) const {
    const std::string hex = Sha256Hex(bytes);
    return tree.AppDir() + L"Resume\\" + std::wstring(hex.begin(), hex.end()) + L"-" + std::to_wstring(bytes.size()) +
           L".checked";
  }
  size_t ManifestRequests() {
    size_t count = 0;
    for (const ServerLogEntry& entry : server.ReadLog()) {
      if (entry.path == L"/OrvFGUpdate/Version.xml") ++count;
    }
    return count;
  }

  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
  std::wstring manifestUrl;
  std::mutex mutex;
  std::vector<std::wstring> questions;
  std::vector<bool> answers;
  std::vector<std::wstring> opened;
  std::optional<job::CheckPoint> stopAt;
  std::shared_ptr<job::UpdateJob> runningJob;  // guarded by `mutex`
  // What the jobs believe: the test key, unless a test says otherwise.
  manifest::ReleaseTrust trust = TestTrust();
  // The updater a release's own updater replaces: none (the test program
  // itself must never be), unless a test gives one.
  std::wstring updaterExecutable;
  std::wstring updaterVersion = L"1.0.0";
  // The free space the job is told of; empty: the system's.
  std::function<std::optional<std::uint64_t>(const std::wstring&)> freeSpace;
};

}  // namespace orv::test
