// The repair and the check: the worker made and set up, its report
// objects, its live line and its summary.
#include "cli/repair_run.h"

#include <memory>

#include "cli/check_listing.h"
#include "cli/json_report.h"
#include "cli/progress_text.h"
#include "cli/repair_text.h"
#include "cli/report_path.h"
#include "cli/report_text.h"
#include "cli/run_job.h"
#include "recovery/job/refusals.h"
#include "recovery/repair/repair_job.h"

namespace frg::cli {

namespace {

// The file and folder objects of the report.
class RepairReportLines final : public JobReporter {
 public:
  // Keeps a reference, so `report` must outlive this object.
  RepairReportLines(JsonReport& report, bool check)
      : report_(report), check_(check) {}

  void FileDone(const std::string& relative_path,
                const SalvageOutcome& outcome) override {
    Json line;
    line["type"] = "file";
    line["path"] = ReportPath(relative_path);
    line["size"] = outcome.file_size;
    line["state"] = StateName(outcome.result, check_);
    line["kept_frames"] = outcome.kept_frames;
    line["found_signatures"] = outcome.found_signatures;
    line["kept_bytes"] = outcome.kept_bytes;
    line["fresh_header"] = outcome.fresh_header;
    // No message is written as null, not as an empty string.
    line["message"] = outcome.message.empty()
                          ? Json(nullptr)
                          : Json(ReportText(outcome.message));
    // The flag decides, not the value of the code.
    line["error"] =
        outcome.has_error ? ErrorObject(outcome.error) : Json(nullptr);
    report_.Write(line);
  }

  void FolderNotSearched(const std::string& relative_path, int error) override {
    // The folder without its final "/"; the source root is ".".
    std::string path = ReportPath(relative_path);
    while (!path.empty() && path.back() == '/') path.pop_back();
    report_.Write({{"type", "folder"},
                   {"path", path.empty() ? std::string(".") : path},
                   {"state", "not_searched"},
                   {"error", ErrorObject(error)}});
  }

 private:
  JsonReport& report_;
  const bool check_;
};

constexpr StopWords kRepairStopWords{
    "frg-recover: stopping after the file in hand (Ctrl-C again to stop at "
    "once)",
    "frg-recover: the file in hand did not let go; its temporary copy is "
    "removed by the next run into this destination"};

// Drives one worker through a run, and its methods depend on their order. MakeJob fills worker_;
// Prepare, ReportTo and Progress use it unchecked; Ended copies its results and destroys it. The
// summary methods read only those copies, so they are meaningful only after Ended.
class RepairMode final : public RunMode {
 public:
  RepairMode(const RepairRoots& roots, bool check)
      : RunMode(kRepairStopWords),
        roots_(roots),
        check_(check),
        listing_(stdout) {}

  const char* Name() const override { return check_ ? "check" : "repair"; }

  // The worker holds a 1 MiB buffer; no worker when memory runs short.
  Job* MakeJob() override { return MakeJobIn(worker_); }

  int Prepare() override {
    // Both roots are handed over even for a check; it is the check-only setting below that tells
    // the two modes apart.
    if (worker_->SetJob(roots_.source, roots_.dest) != 0)
      return PrintRefusal(
          {kMsgNoResources, AtFault::kNone, "", "the job could not be set up"});
    if (check_) {
      worker_->SetCheckOnly();
      // The listing is attached for a check only, so in a repair it receives no files and standard
      // output is left to the log's path.
      worker_->AddReporter(&listing_);
    }
    return 0;
  }

  bool WritesDestination() const override { return !check_; }

  std::string ReportRefusal(const std::string& path) const override {
    return ReportPathRefusal(path, roots_);
  }

  void ReportTo(JsonReport& report) override {
    // The worker is given a bare pointer, so the member keeps the reporter alive while the job
    // runs.
    report_lines_ = std::make_unique<RepairReportLines>(report, check_);
    worker_->AddReporter(report_lines_.get());
  }

  std::string Progress(double seconds) override {
    ProgressSnapshot snapshot;
    snapshot.found = worker_->GetFoundCount();
    snapshot.processed = worker_->GetProcessedCount();
    snapshot.found_bytes = worker_->GetFoundBytes();
    snapshot.taken_bytes = worker_->GetTakenUpBytes();
    // No sample is taken during the walk, so the time spent there does not pull the rate down. The
    // file in hand stays empty until then as well.
    if (snapshot.processed > 0) {
      rate_.Add(seconds, snapshot.taken_bytes);
      snapshot.file_in_hand = worker_->GetFileInHand();
    }
    snapshot.bytes_per_second = rate_.BytesPerSecond();
    return RepairProgressText(snapshot);
  }

  // Takes over everything that the summary needs while the worker still exists. With 12 files
  // taken up and 2 of them dropped, processed_ becomes 10.
  void Ended() override {
    outcome_ = worker_->GetOutcome();
    found_ = worker_->GetFoundCount();
    // A dropped file was let go, not processed.
    processed_ = worker_->GetProcessedCount() - outcome_.dropped;
    found_bytes_ = worker_->GetFoundBytes();
    taken_bytes_ = worker_->GetTakenUpBytes();
    // Must come last, as the lines above read the worker. Its buffer goes with it, and Progress
    // must not be called afterwards.
    worker_.reset();
  }

  // The worker counts files with frames to keep in one counter, `repaired`, for both modes. It
  // goes to the field that fits the mode and the other field gets 0: a check that counted 3
  // reports "repaired" 0 and "repairable" 3.
  Json SummaryFields(const std::string& started) const override {
    return {
        {"source", ReportText(roots_.source)},
        {"destination", check_ ? Json(nullptr) : Json(ReportText(roots_.dest))},
        {"started", started},
        {"found", found_},
        {"bytes_found", found_bytes_},
        {"bytes_taken_up", taken_bytes_},
        {"intact", outcome_.intact},
        {"repaired", check_ ? 0 : outcome_.repaired},
        {"repairable", check_ ? outcome_.repaired : 0},
        {"unrecoverable", outcome_.nothing_kept},
        {"failed", outcome_.failed},
        {"folders_not_searched", outcome_.folders_not_searched},
    };
  }

  std::string SummaryLine(bool stopped) const override {
    return RepairSummaryText(found_, processed_, stopped, outcome_);
  }

  // The cli:: is needed: inside the class the plain name finds this method and hides the free
  // function.
  std::string SummaryDetails(const std::string& log_path) const override {
    return check_ ? std::string() : cli::SummaryDetails(outcome_, log_path);
  }

  // A check gives its summary line. A repair gives the log's path, or an empty string when the log
  // was never opened and there is no path worth handing to a script.
  std::string ResultLine(const std::string& log_path,
                         bool stopped) const override {
    if (check_) return CheckSummary(outcome_, found_, stopped);
    return outcome_.log_opened ? log_path : std::string();
  }

  int ListingError() const override { return listing_.error(); }

 private:
  // A reference, not a copy: the caller's roots must outlive the mode.
  const RepairRoots& roots_;
  const bool check_;
  std::unique_ptr<TWorkThread> worker_;
  CheckListing listing_;
  std::unique_ptr<RepairReportLines> report_lines_;
  RateMeter rate_;
  // Filled by Ended; the defaults stand until then.
  RepairOutcome outcome_;
  int32_t found_ = 0;
  int32_t processed_ = 0;
  uint64_t found_bytes_ = 0;
  uint64_t taken_bytes_ = 0;
};

}  // namespace

// The result kRepaired is named by the mode, since a check writes no copy. There is no default
// label, so a compiler can warn when an enumerator is added; the return after the switch covers a
// value outside the enumeration.
const char* StateName(SalvageResult result, bool check) {
  switch (result) {
    case SalvageResult::kIntact:
      return "intact";
    case SalvageResult::kNothingKept:
      return "unrecoverable";
    case SalvageResult::kRepaired:
      return check ? "repairable" : "repaired";
    case SalvageResult::kFailed:
    case SalvageResult::kAbandoned:
      return "failed";
  }
  return "failed";
}

int RunRepair(const RepairRoots& roots, bool check, const std::string& report,
              bool flushes, int threads) {
  // The mode lives on this stack frame, so it and the roots that it refers to last for the whole
  // of RunJob.
  RepairMode mode(roots, check);
  return RunJob(mode, report, flushes, threads);
}

}  // namespace frg::cli
