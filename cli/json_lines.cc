// JsonLinesFile: one write per line.
#include "cli/json_lines.h"

#include "cli/report_text.h"
#include "recovery/repair/file_salvage.h"

namespace frg::cli {

void JsonLinesFile::Write(const Json& object) {
  if (!file_.IsOpen()) return;
  // dump() throws on text that is not valid UTF-8, so strings must be made fit beforehand, as
  // ErrorObject does through ReportText.
  const std::string whole = object.dump() + "\n";
  const plat::IoResult put = file_.Write(whole.data(), int64_t(whole.size()));
  if (!put.ok() && error_ == 0) error_ = put.error;
}

Json ErrorObject(int code) {
  return Json{{"code", code}, {"text", ReportText(FailureText(code))}};
}

}  // namespace frg::cli
