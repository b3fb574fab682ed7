// An update job on a temporary installation, against the real test server.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "job/update_job.h"
#include "support/manifest_builder.h"
#include "support/signed_release.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "update_window_fixture.h"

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
    environment.window = window->Link();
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
    };
    environment.beforeCheckPoint = [this](job::CheckPoint point) {
      if (stopAt && *stopAt == point && runningJob) runningJob->Terminate();
    };
    return environment;
  }

  // Runs a whole job on its own thread and waits for its end.
  std::shared_ptr<job::TGetUpdateFilesthread> RunJob(const std::string& prefetched = "", bool updateAll = false,
                                                     unsigned timeoutMs = 60000) {
    auto started = win::WorkerThread::Start<job::TGetUpdateFilesthread>(Environment(), manifestUrl, prefetched, updateAll);
    runningJob = started;
    window->UpdateJob = started;
    window->SetBusyButtons();
    EXPECT_TRUE(PumpUntil([&] { return started->Finished(); }, timeoutMs));
    EXPECT_TRUE(PumpUntil([&] { return window->UpdateJob.expired(); }, 2000)) << "the job reports its end";
    return started;
  }

  // A job object whose stages the test drives itself, on the UI thread.
  std::shared_ptr<job::TGetUpdateFilesthread> StageJob(const std::string& manifest, bool updateAll = false) {
    auto created = std::make_shared<job::TGetUpdateFilesthread>(Environment(), manifestUrl, "", updateAll);
    created->BeginRun();
    created->ManifestText() = manifest;
    return created;
  }

  // Stages `files` (all but those named in `unstaged`) and gives the job a
  // signed manifest of them and their records, as stages 1 to 3 would.
  void PrepareInstall(job::TGetUpdateFilesthread& job, const std::vector<ReleaseFile>& files,
                      const std::vector<std::string>& unstaged = {}) {
    job.ManifestText() = SignedManifest("2.0", 1, files);
    job.Downloads().clear();
    for (const ReleaseFile& file : files) {
      const std::wstring name(file.fileName.begin(), file.fileName.end());
      const std::wstring dir(file.dir.begin(), file.dir.end());
      if (std::find(unstaged.begin(), unstaged.end(), file.fileName) == unstaged.end()) {
        WriteFileBytes(Staged(dir + name), file.content);
      }
      const std::string hex = Sha256Hex(file.content);
      job.Downloads().push_back({name, {}, {}, {}, {}, {}, {}, {}, dir, L"", std::to_wstring(file.content.size()),
                                 std::wstring(hex.begin(), hex.end())});
    }
  }

  std::vector<std::wstring> Log() const { return window->MemStatus.Lines(); }
  bool Idle() const { return window->btnstart.Enabled() && !window->btnstop.Enabled(); }
  std::wstring Installed(const std::wstring& relative) const { return tree.Root() + relative; }
  std::wstring Staged(const std::wstring& relative) const { return tree.AppDir() + L"DownLoad\\" + relative; }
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
  std::shared_ptr<job::TGetUpdateFilesthread> runningJob;
};

}  // namespace orv::test
