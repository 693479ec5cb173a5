// CarveReport: JSON Lines through nlohmann::json, one write per line.
#include "cli/carve_report.h"

#include "cli/json_lines.h"
#include "cli/report_text.h"
#include "recovery/repair/file_salvage.h"

namespace frg::cli {

// Turns the events of a carve into JSON objects and hands each one to the shared line file, which
// keeps the code of the first failed write for error(). The three event methods are called on the
// worker thread while the carve runs, and Finish adds the summary from the owner's thread once
// that thread has ended. These methods take no lock themselves, so that order must hold.
void CarveReport::FileCarved(const CarvedFile& file) {
  Json line;
  line["type"] = file.kind == CarveKind::kCarved ? "carved" : "orphan";
  line["offset"] = file.offset;
  line["length"] = file.length;
  line["frames"] = file.frames;
  // A negative generation means unknown and becomes null, so a reader of the report never meets -1
  // as a number.
  line["generation"] =
      file.generation < 0 ? Json(nullptr) : Json(file.generation);
  line["path"] = ReportText(file.path);
  line["size"] = file.size;
  line["state"] = file.written ? "written" : "failed";
  line["message"] = ReportText(file.message);
  // The error follows has_error and not the state, so a code is told only where one was recorded.
  line["error"] = file.has_error ? ErrorObject(file.error) : Json(nullptr);
  lines_.Write(line);
}

void CarveReport::Unreadable(uint64_t offset, uint64_t length, int error) {
  const Json line = {{"type", "unreadable"},
                     {"offset", offset},
                     {"length", length},
                     {"error", ErrorObject(error)}};
  lines_.Write(line);
}

void CarveReport::HeaderPassedOver(uint64_t offset) {
  const Json line = {{"type", "passed_over"}, {"offset", offset}};
  lines_.Write(line);
}

// `stopped` and `seconds` come from the caller, since the outcome holds only what the job counted.
void CarveReport::Finish(const CarveRoots& roots, const std::string& started,
                         const CarveJobOutcome& outcome, bool stopped,
                         double seconds) {
  const CarveOutcome& carve = outcome.carve;
  const Json line = {
      {"type", "summary"},
      {"mode", "carve"},
      {"version", FRG_VERSION},
      {"image", ReportText(roots.image)},
      {"destination", ReportText(roots.dest)},
      {"started", started},
      {"image_size", carve.image_size},
      {"bytes_scanned", carve.bytes_scanned},
      {"bytes_unreadable", carve.bytes_unreadable},
      {"carved", carve.carved},
      {"orphans", carve.orphans},
      {"failed", carve.failed},
      {"passed_over", carve.passed_over},
      {"partials_removed", outcome.partials_removed},
      {"stopped", stopped},
      {"seconds", seconds},
  };
  lines_.Write(line);
}

}  // namespace frg::cli
