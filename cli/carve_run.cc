// The carve: the job made and set up on its image, its report objects,
// its live line and its summary.
#include "cli/carve_run.h"

#include <cstdio>
#include <memory>

#include "cli/carve_text.h"
#include "cli/json_report.h"
#include "cli/report_path.h"
#include "cli/report_text.h"
#include "cli/run_job.h"
#include "recovery/base/visible_text.h"
#include "recovery/carve/carve_job.h"
#include "recovery/job/exit_status.h"
#include "recovery/job/failure_text.h"

namespace frg::cli {

namespace {

// The objects of the report: a file that a run became, a stretch not
// read, a file header passed over.
class CarveReportLines final : public CarveReporter {
 public:
  explicit CarveReportLines(JsonReport& report) : report_(report) {}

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
    line["state"] = file.written ? "written" : "failed";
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
};

constexpr StopWords kCarveStopWords{
    "frg-recover: stopping after the files in hand (Ctrl-C again to stop at "
    "once)",
    "frg-recover: the files in hand did not let go; their temporary files are "
    "removed by the next run into this destination"};

class CarveMode final : public RunMode {
 public:
  explicit CarveMode(const CarveRoots& roots)
      : RunMode(kCarveStopWords), roots_(roots) {}

  const char* Name() const override { return "carve"; }

  Job* MakeJob() override { return MakeJobIn(job_); }

  int Prepare() override {
    job_->SetJob(roots_.image, roots_.dest);
    if (const int error = job_->OpenImage()) {
      std::fprintf(stderr, "frg-recover: cannot read the image %s (%s)\n",
                   VisibleText(roots_.image).c_str(),
                   FailureCodeAndText(error).c_str());
      return kExitRefused;
    }
    return 0;
  }

  bool WritesDestination() const override { return true; }

  std::string ReportRefusal(const std::string& path) const override {
    return CarveReportPathRefusal(path, roots_);
  }

  void ReportTo(JsonReport& report) override {
    report_lines_ = std::make_unique<CarveReportLines>(report);
    job_->AddReporter(report_lines_.get());
  }

  std::string Progress(double) override {
    return CarveProgressText(job_->GetTakenUpBytes(), job_->GetImageSize(),
                             job_->GetCarvedCount(), job_->GetOrphanCount());
  }

  void Ended() override {
    outcome_ = job_->GetOutcome();
    job_.reset();  // closes the log and the image
  }

  Json SummaryFields(const std::string& started) const override {
    const CarveOutcome& carve = outcome_.carve;
    return {
        {"image", ReportText(roots_.image)},
        {"destination", ReportText(roots_.dest)},
        {"started", started},
        {"image_size", carve.image_size},
        {"bytes_scanned", carve.bytes_scanned},
        {"bytes_unreadable", carve.bytes_unreadable},
        {"carved", carve.carved},
        {"orphans", carve.orphans},
        {"failed", carve.failed},
        {"passed_over", carve.passed_over},
    };
  }

  std::string SummaryLine(bool stopped) const override {
    return CarveSummaryText(outcome_, stopped);
  }

  std::string SummaryDetails(const std::string& log_path) const override {
    return CarveSummaryDetails(outcome_, log_path);
  }

  std::string ResultLine(const std::string& log_path, bool) const override {
    return outcome_.log_opened ? log_path : std::string();
  }

 private:
  const CarveRoots& roots_;
  std::unique_ptr<CarveJob> job_;
  std::unique_ptr<CarveReportLines> report_lines_;
  CarveJobOutcome outcome_;
};

}  // namespace

int RunCarve(const CarveRoots& roots, const std::string& report) {
  CarveMode mode(roots);
  return RunJob(mode, report);
}

}  // namespace frg::cli
