// An update window on a temporary installation, with services the test sets.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/update_window.h"
#include "support/installation_tree.h"
#include "support/message_pump.h"
#include "win/worker_thread.h"

namespace orv::test {

// A job that does nothing but wait for its terminate mark, then reports its end.
class WaitingJob : public win::WorkerThread {
 public:
  explicit WaitingJob(app::UpdateWindowLink link) : link_(std::move(link)) {}
  std::atomic<bool> ended{false};

 protected:
  void Execute() override {
    while (!Terminated()) ::Sleep(5);
    link_.ReportJobEnd(this);
    ended = true;
  }

 private:
  app::UpdateWindowLink link_;
};

class UpdateWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (auto job = lastJob.lock()) job->Terminate();
    window.reset();
    PumpPending();
  }

  void CreateUpdateWindow() {
    window = std::make_unique<app::UpdateWindow>(services, tree.AppDir());
    ASSERT_TRUE(window->Create());
  }

  // Start clicks create WaitingJobs and remember the last request.
  void UseWaitingJobs() {
    services.startJob = [this](const app::UpdateWindowLink& link, const app::JobRequest& request) {
      lastRequest = request;
      ++jobsStarted;
      auto job = win::WorkerThread::Start<WaitingJob>(link);
      lastJob = job;
      return std::static_pointer_cast<win::WorkerThread>(job);
    };
  }

  InstallationTree tree;
  app::UpdateWindowServices services;
  std::unique_ptr<app::UpdateWindow> window;
  app::JobRequest lastRequest;
  int jobsStarted = 0;
  std::weak_ptr<WaitingJob> lastJob;
};

// The manifest bytes of a kept release; empty when there is none.
inline std::string TextOf(const std::shared_ptr<const manifest::Release>& release) {
  return release ? release->ManifestBytes() : std::string();
}

}  // namespace orv::test
