// The carve: the job made and set up on its image, its report objects,
// its live line and its summary.
#include "cli/carve_run.h"

#include <cstdio>
#include <memory>

#include "cli/carve_text.h"
#include "cli/json_report.h"
#include "cli/progress_line.h"
#include "cli/report_path.h"
#include "cli/report_text.h"
#include "cli/run_job.h"
#include "recovery/base/visible_text.h"
#include "recovery/carve/carve_history.h"
#include "recovery/carve/carve_job.h"
#include "recovery/job/exit_status.h"
#include "recovery/job/failure_text.h"
#include "recovery/job/refusal.h"

namespace frg::cli {

namespace {

// The objects of the report: a file that a run became (or, for an audit,
// would become), a stretch not read, a file header passed over.
class CarveReportLines final : public CarveReporter {
 public:
  CarveReportLines(JsonReport& report, bool audit)
      : report_(report), audit_(audit) {}

  void FileCarved(const CarvedFile& file) override {
    Json line;
    line["type"] = file.kind == CarveKind::kCarved ? "carved" : "orphan";
    line["offset"] = file.offset;
    line["length"] = file.length;
    line["frames"] = file.frames;
    line["generation"] =
        file.generation < 0 ? Json(nullptr) : Json(file.generation);
    line["path"] = ReportText(file.path);
    line["size"] = file.size;
    line["state"] = !file.written ? "failed" : audit_ ? "found" : "written";
    line["message"] = ReportText(file.message);
    line["error"] = file.has_error ? ErrorObject(file.error) : Json(nullptr);
    report_.Write(line);
  }

  void Unreadable(uint64_t offset, uint64_t length, int error) override {
    report_.Write({{"type", "unreadable"},
                   {"offset", offset},
                   {"length", length},
                   {"error", ErrorObject(error)}});
  }

  void HeaderPassedOver(uint64_t offset) override {
    report_.Write({{"type", "passed_over"}, {"offset", offset}});
  }

 private:
  JsonReport& report_;
  const bool audit_;
};

// What an audit prints for people and simple scripts on standard output, as
// it goes.
class CarveListing final : public CarveReporter {
 public:
  void FileCarved(const CarvedFile& file) override {
    const bool carved = file.kind == CarveKind::kCarved;
    Print(OffsetText(file.offset) + (carved ? ": carved, " : ": orphan run, ") +
          std::to_string(file.length) + " bytes, " +
          std::to_string(file.frames) + " frames, generation " +
          (file.generation < 0 ? std::string("unknown")
                               : std::to_string(file.generation)));
  }
  void Unreadable(uint64_t offset, uint64_t length, int error) override {
    Print(OffsetText(offset) + ": unreadable, " + std::to_string(length) +
          " bytes (" + FailureCodeAndText(error) + ")");
  }
  void HeaderPassedOver(uint64_t offset) override {
    Print(OffsetText(offset) + ": file header passed over, inside " +
          std::to_string(kMaxRunsInHand) + " files in hand");
  }
  int error() const { return error_; }

 private:
  void Print(const std::string& line) {
    if (const int error = PrintLine(stdout, line); error_ == 0) error_ = error;
  }
  int error_ = 0;
};

constexpr StopWords kCarveStopWords{
    "frg-recover: stopping after the files in hand (Ctrl-C again to stop at "
    "once)",
    "frg-recover: the files in hand did not let go; their temporary files are "
    "removed by the next run into this destination"};

class CarveMode final : public RunMode {
 public:
  CarveMode(const CarveRoots& roots, const CarveOptions& options)
      : RunMode(kCarveStopWords), roots_(roots), options_(options) {}

  const char* Name() const override {
    return options_.check ? "carve-check" : "carve";
  }

  Job* MakeJob() override { return MakeJobIn(job_); }

  int Prepare() override {
    job_->SetJob(roots_.image, roots_.dest);
    job_->SetRange(options_.from, options_.to, false);
    if (options_.check) {
      job_->SetCheckOnly();
      job_->AddReporter(&listing_);
    }
    if (const int error = job_->OpenImage()) {
      std::fprintf(stderr, "frg-recover: cannot read the image %s (%s)\n",
                   VisibleText(roots_.image).c_str(),
                   FailureCodeAndText(error).c_str());
      return kExitRefused;
    }
    // A range that starts at or past the end holds nothing to look at; a
    // stream's end is known only once it is read.
    if (const uint64_t size = job_->GetImageSize();
        size != UINT64_MAX && options_.from > 0 && options_.from >= size) {
      std::fprintf(stderr,
                   "frg-recover: --from %s is at or past the end of the image "
                   "%s (%llu bytes); nothing to carve\n",
                   OffsetText(options_.from).c_str(),
                   VisibleText(roots_.image).c_str(),
                   static_cast<unsigned long long>(size));
      return kExitRefused;
    }
    return 0;
  }

  // The earlier carves into the held destination decide the range of a
  // resumed carve, or refuse the carve (carve_history.h); an audit writes
  // nothing and has no destination.
  int Admit() override { return options_.check ? 0 : CheckEarlierCarves(); }

  bool WritesDestination() const override { return !options_.check; }

  std::string ReportRefusal(const std::string& path) const override {
    return CarveReportPathRefusal(path, roots_);
  }

  void ReportTo(JsonReport& report) override {
    report_lines_ = std::make_unique<CarveReportLines>(report, options_.check);
    job_->AddReporter(report_lines_.get());
  }

  // A stream's size is not known before its end, even when the range's
  // is: its bytes read are told.
  std::string Progress(double) override {
    if (roots_.image_is_stream)
      return CarveProgressText(job_->GetBytesRead(), UINT64_MAX,
                               job_->GetCarvedCount(), job_->GetOrphanCount());
    return CarveProgressText(job_->GetTakenUpBytes(), job_->GetFoundBytes(),
                             job_->GetCarvedCount(), job_->GetOrphanCount());
  }

  void Ended() override {
    outcome_ = job_->GetOutcome();
    job_.reset();  // closes the log and the image
  }

  // A stream's size is null until it ended, its bytes read are told
  // besides, and it has no resume.
  Json SummaryFields(const std::string& started) const override {
    const CarveOutcome& carve = outcome_.carve;
    const bool stream = roots_.image_is_stream;
    const bool resumable = !outcome_.completed && !stream;
    Json fields = {
        {"image", ReportText(roots_.image)},
        {"destination",
         options_.check ? Json(nullptr) : Json(ReportText(roots_.dest))},
        {"started", started},
        {"image_size", stream && carve.image_size == UINT64_MAX
                           ? Json(nullptr)
                           : Json(carve.image_size)},
        {"from", from_},
        {"to", to_ == UINT64_MAX ? Json(nullptr) : Json(to_)},
        {"bytes_scanned", carve.bytes_scanned},
        {"bytes_unreadable", carve.bytes_unreadable},
        {"carved", carve.carved},
        {"orphans", carve.orphans},
        {"failed", carve.failed},
        {"passed_over", carve.passed_over},
        {"resume_from", resumable ? Json(carve.resume_from) : Json(nullptr)},
    };
    if (stream) fields["bytes_read"] = carve.bytes_read;
    return fields;
  }

  std::string SummaryLine(bool stopped) const override {
    return CarveSummaryText(outcome_, stopped);
  }

  std::string SummaryDetails(const std::string& log_path) const override {
    return CarveSummaryDetails(outcome_, log_path);
  }

  std::string ResultLine(const std::string& log_path, bool) const override {
    if (options_.check) return CarveCheckSummary(outcome_);
    return outcome_.log_opened ? log_path : std::string();
  }

  int ListingError() const override { return listing_.error(); }

 private:
  // The earlier carves into the destination decide the range of a resumed
  // carve, or refuse the carve (carve_history.h).  0, or the exit status
  // of a refusal, which it has printed.
  int CheckEarlierCarves() {
    const CarveStart start = JudgeEarlierCarves(
        roots_.dest, job_->GetImageFingerprint(),
        {options_.from, options_.to, false}, options_.resume);
    if (start.refusal.refused()) return PrintRefusal(start.refusal);
    if (start.range.resumed) {
      from_ = start.range.from;
      to_ = start.range.to;
      job_->SetRange(from_, to_, true);
    }
    return 0;
  }

  const CarveRoots& roots_;
  const CarveOptions options_;
  uint64_t from_ = options_.from;
  uint64_t to_ = options_.to;
  std::unique_ptr<CarveJob> job_;
  std::unique_ptr<CarveReportLines> report_lines_;
  CarveListing listing_;
  CarveJobOutcome outcome_;
};

}  // namespace

int RunCarve(const CarveRoots& roots, const CarveOptions& options) {
  CarveMode mode(roots, options);
  return RunJob(mode, options.report, options.flushes, options.threads);
}

}  // namespace frg::cli
