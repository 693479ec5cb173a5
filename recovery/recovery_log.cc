// RecoveryLog: one write request per line, failures noted and passed over.
#include "recovery/recovery_log.h"

#include "platform/log_text.h"

namespace frg {

const char kLogFileName[] = "RecoveryLog.txt";

void RecoveryLog::Open(const std::string& path) {
  error_ = file_.OpenAppendExclusive(path);
}

void RecoveryLog::WriteLine(const std::string& text) {
  if (!file_.IsOpen()) return;
  const std::string line = plat::LogText(text) + "\r\n";
  const plat::IoResult put = file_.Write(line.data(), int64_t(line.size()));
  if (put.count == int64_t(line.size())) return;
  // The next line still goes after whatever reached the file.
  if (all_written_) error_ = put.error;
  all_written_ = false;
}

}  // namespace frg
