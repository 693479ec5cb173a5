// ScriptedWorker: a worker whose job is played by the test.
//
// It is a real TWorkThread (the real SetJob, StartRecovery with its log,
// thread, stop request and wait), but its Execute only waits: until a stop
// is requested, or at once when the script says the job ends by itself.
// The test sets the two progress counters directly.  A WorkerProbe, shared
// with the test, outlives the worker and tells what happened to it.
#ifndef FRG_TESTS_UI_SCRIPTED_WORKER_H_
#define FRG_TESTS_UI_SCRIPTED_WORKER_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "recovery/repair/repair_job.h"

class ScriptedWorker;

struct WorkerProbe {
  bool ends_by_itself = false;         // Execute returns at once
  bool lists_missing = false;          // the worker cannot take a job
  int created = 0;                     // workers made by the factory
  std::atomic<bool> stop_seen{false};  // Execute ended on a stop request
  std::atomic<bool> execute_returned{false};
  bool destroyed = false;
  bool ended_before_destroyed = false;  // Execute had returned by then
  ScriptedWorker* worker = nullptr;     // while it lives
};

class ScriptedWorker final : public frg::TWorkThread {
 public:
  explicit ScriptedWorker(std::shared_ptr<WorkerProbe> probe)
      : probe_(std::move(probe)) {
    probe_->worker = this;
    if (probe_->lists_missing) {
      FDirList.reset();
      FFileList.reset();
    }
  }
  ~ScriptedWorker() override {
    probe_->ended_before_destroyed = probe_->execute_returned.load();
    release_ = true;  // a worker that nobody stopped must not hang the test
    WaitFor();
    probe_->destroyed = true;
    probe_->worker = nullptr;
  }

  void SetCounts(int32_t found, int32_t processed) {
    FFoundCount.store(found);
    FProcessedCount.store(processed);
  }
  std::string DestRoot() const { return TWorkThread::DestRoot(); }
  bool StopWasRequested() { return StopRequested(); }

 protected:
  void Execute() override {
    while (!probe_->ends_by_itself && !release_ && !StopRequested())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe_->stop_seen = StopRequested();
    probe_->execute_returned = true;
  }

 private:
  std::shared_ptr<WorkerProbe> probe_;
  std::atomic<bool> release_{false};
};

#endif  // FRG_TESTS_UI_SCRIPTED_WORKER_H_
