// JsonReport: JSON Lines through nlohmann::json, one write per line.
#include "cli/json_report.h"

#include "cli/report_text.h"
#include "platform/devices.h"
#include "platform/folder.h"
#include "recovery/job/failure_text.h"

namespace frg::cli {

void JsonReport::Write(const Json& object) {
  if (!file_.IsOpen()) return;
  // The newline joins the object in one buffer, so a single Write call hands over the complete
  // line.
  const std::string whole = object.dump() + "\n";
  const plat::IoResult put = file_.Write(whole.data(), int64_t(whole.size()));
  if (!put.ok() && error_ == 0) error_ = put.error;
}

void JsonReport::Finish(const char* mode, const Json& fields,
                        int32_t partials_removed, bool stopped,
                        double seconds) {
  Json line = {{"type", "summary"}, {"mode", mode}, {"version", FRG_VERSION}};
  // Assigning by key appends new fields in their own order, since ordered_json keeps insertion
  // order; a field named like one already set, such as "mode", would replace its value in place.
  for (const auto& [key, value] : fields.items()) line[key] = value;
  line["partials_removed"] = partials_removed;
  line["stopped"] = stopped;
  line["seconds"] = seconds;
  Write(line);
}

void JsonReport::MakeDurable() {
  if (!file_.IsOpen()) return;
  int error = file_.SyncData();
  plat::Folder folder;
  // The file's name lives in its folder, so the folder is synced too, after the data; a failed
  // step skips the rest, and an earlier write error keeps precedence.
  if (error == 0) error = folder.Open(plat::FolderHoldingFile(path_));
  if (error == 0) error = folder.Sync();
  if (error != 0 && error_ == 0) error_ = error;
}

Json ErrorObject(int code) {
  return Json{{"code", code}, {"text", ReportText(FailureText(code))}};
}

}  // namespace frg::cli
