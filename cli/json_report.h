// JsonReport: the report that --report writes for every job, one JSON
// object per line (JSON Lines), for scripts.
//
// The job's reporters hand it one object for each thing the job took up
// (a file of a repair or a check, a folder not searched; a file that a run
// of a carve became, a stretch of the image not read), each written whole
// and handed to the system before the next, so that a stopped run (or a
// killed one) still leaves a valid file of what was done; the owner then
// writes one summary object.  The objects of each job are described beside
// the job's run (repair_run.h, carve_run.h); every summary begins
//   {"type":"summary","mode":M,"version":T, ...
// and ends
//   ... ,"partials_removed":N,"stopped":B,"seconds":X}
// Texts are escaped as report_text.h says.
//
// The objects come from the worker thread while the job runs; the summary
// from the owner after the thread has ended.  One writer at a time.
#ifndef FRG_CLI_JSON_REPORT_H_
#define FRG_CLI_JSON_REPORT_H_

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file.h"

namespace frg::cli {

using Json = nlohmann::ordered_json;

class JsonReport {
 public:
  // Creates `path`, replacing a file of that name (File::CreateWrite: never
  // through a link, never a FIFO or a device).  0 or the system's code.
  int Open(const std::string& path) {
    path_ = path;
    return file_.CreateWrite(path);
  }
  bool IsOpen() const { return file_.IsOpen(); }
  // What tells the report's file from every other (platform/paths.h).
  int Identity(plat::FileId* id) const { return file_.Identity(id); }

  // Writes `object` as one line; nothing while no file is open.
  void Write(const Json& object);
  // The last line: the summary of a job of `mode` with the job's own
  // `fields`, then how many temporary files it removed, whether it was
  // stopped and how long it ran.
  void Finish(const char* mode, const Json& fields, int32_t partials_removed,
              bool stopped, double seconds);

  // Returns once every line written, and the report's name, are on stable
  // storage; a failure counts as a line not written.
  void MakeDurable();
  // The system's code of the first line that could not be written whole;
  // 0 while none failed.
  int error() const { return error_; }

 private:
  plat::File file_;
  std::string path_;
  int error_ = 0;
};

// {"code":N,"text":T}: the system's code and its text.
Json ErrorObject(int code);

}  // namespace frg::cli

#endif  // FRG_CLI_JSON_REPORT_H_
