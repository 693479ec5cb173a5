// JsonReport: JSON Lines through nlohmann::json, one write per line.
#include "cli/json_report.h"

#include "cli/json_lines.h"
#include "cli/report_text.h"
#include "platform/system_error.h"

namespace frg::cli {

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

void JsonReport::FileDone(const std::string& relative_path,
                          const SalvageOutcome& outcome) {
  Json line;
  line["type"] = "file";
  line["path"] = ReportPath(relative_path);
  line["size"] = outcome.file_size;
  line["state"] = StateName(outcome.result, facts_.check);
  line["kept_frames"] = outcome.kept_frames;
  line["found_signatures"] = outcome.found_signatures;
  line["kept_bytes"] = outcome.kept_bytes;
  line["fresh_header"] = outcome.fresh_header;
  line["message"] = outcome.message.empty() ? Json(nullptr)
                                            : Json(ReportText(outcome.message));
  line["error"] =
      outcome.has_error ? ErrorObject(outcome.error) : Json(nullptr);
  lines_.Write(line);
}

void JsonReport::FolderNotSearched(const std::string& relative_path,
                                   int error) {
  // The folder without its final "/"; the source root is ".".
  std::string path = ReportPath(relative_path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  const Json line = {{"type", "folder"},
                     {"path", path.empty() ? std::string(".") : path},
                     {"state", "not_searched"},
                     {"error", ErrorObject(error)}};
  lines_.Write(line);
}

void JsonReport::Finish(const JobOutcome& outcome, int32_t found,
                        uint64_t found_bytes, uint64_t taken_bytes,
                        bool stopped, double seconds) {
  const bool check = facts_.check;
  const Json line = {
      {"type", "summary"},
      {"mode", check ? "check" : "repair"},
      {"version", FRG_VERSION},
      {"source", ReportText(facts_.source)},
      {"destination",
       check ? Json(nullptr) : Json(ReportText(facts_.destination))},
      {"started", facts_.started},
      {"found", found},
      {"bytes_found", found_bytes},
      {"bytes_taken_up", taken_bytes},
      {"intact", outcome.intact},
      {"repaired", check ? 0 : outcome.repaired},
      {"repairable", check ? outcome.repaired : 0},
      {"unrecoverable", outcome.nothing_kept},
      {"failed", outcome.failed},
      {"folders_not_searched", outcome.folders_not_searched},
      {"partials_removed", outcome.partials_removed},
      {"stopped", stopped},
      {"seconds", seconds},
  };
  lines_.Write(line);
}

}  // namespace frg::cli
