// JsonLinesFile: the file under a JSON Lines report (json_report.h,
// carve_report.h), one object a line, each handed to the system whole
// before the next, so that a stopped run still leaves a valid file of what
// was done.  And the report's object for a system error.
#ifndef FRG_CLI_JSON_LINES_H_
#define FRG_CLI_JSON_LINES_H_

#include <string>

#include <nlohmann/json.hpp>

#include "platform/file.h"

namespace frg::cli {

using Json = nlohmann::ordered_json;

class JsonLinesFile {
 public:
  // Creates `path`, replacing a file of that name (File::CreateWrite: never
  // through a link, never a FIFO or a device).  0 or the system's code.
  int Open(const std::string& path) { return file_.CreateWrite(path); }

  // Writes `object` as one line; nothing while no file is open.
  void Write(const Json& object);

  // The system's code of the first line that could not be written whole;
  // 0 while none failed.
  int error() const { return error_; }

 private:
  plat::File file_;
  int error_ = 0;
};

// {"code":N,"text":T}: the system's code and its text.
Json ErrorObject(int code);

}  // namespace frg::cli

#endif  // FRG_CLI_JSON_LINES_H_
