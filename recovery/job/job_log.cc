// JobLog: one write request per line, failures noted and passed over.
#include "recovery/job/job_log.h"

#include "platform/log_text.h"
#include "recovery/base/visible_text.h"

namespace frg {

namespace {

constexpr char kLineEnd[] = "\r\n";

}  // namespace

int JobLog::Open(const std::string& path) {
  error_ = file_.OpenAppendExclusive(path);
  if (error_ == 0) EndTornLine();
  return error_;
}

void JobLog::EndTornLine() {
  uint64_t size = 0;
  char last[2] = {};
  // A log that cannot be read back is taken as it is.
  if (file_.Size(&size) != 0 || size == 0 ||
      (size >= 2 && file_.ReadAt(last, 2, size - 2).count != 2) ||
      (size == 1 && file_.ReadAt(last + 1, 1, 0).count != 1))
    return;
  if (last[0] == '\r' && last[1] == '\n') return;
  const plat::IoResult put = file_.Write(kLineEnd, 2);
  if (put.count != 2) {
    error_ = put.error;
    all_written_ = false;
  }
}

int JobLog::Sync() {
  if (!file_.IsOpen()) return 0;
  const int error = file_.SyncData();
  if (error != 0) {
    if (all_written_) error_ = error;
    all_written_ = false;
  }
  return error;
}

void JobLog::WriteLines(std::span<const std::string> texts) {
  if (!file_.IsOpen()) return;
  std::string line;
  for (const std::string& text : texts)
    line += plat::LogText(VisibleText(text)) + kLineEnd;
  const plat::IoResult put = file_.Write(line.data(), int64_t(line.size()));
  if (put.count == int64_t(line.size())) return;
  // The next line still goes after whatever reached the file.
  if (all_written_) error_ = put.error;
  all_written_ = false;
}

}  // namespace frg
