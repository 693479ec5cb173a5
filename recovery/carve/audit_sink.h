// AuditSink: the copy sink of a carve's audit, which writes nothing.
//
// It takes every byte that a run's file would hold and keeps, reads and
// writes none of them: an audit makes the same scan and the same runs as
// a carve, and only tells what it found.  Nothing can fail on it.
//
// Owned by the run files (run_files.h) on the carve job's worker thread.
#ifndef FRG_RECOVERY_CARVE_AUDIT_SINK_H_
#define FRG_RECOVERY_CARVE_AUDIT_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/file.h"
#include "recovery/base/copy_sink.h"

namespace frg {

class AuditSink final : public CopySink {
 public:
  // `path` is where the file would go, as a failure would name it.
  explicit AuditSink(std::string path) : path_(std::move(path)) {}

  int Begin(uint32_t) override { return 0; }
  plat::IoResult Write(const uint8_t*, size_t size) override {
    return {int64_t(size), 0};
  }
  plat::CopyResult CopyFrom(plat::File&, uint64_t, uint64_t size) override {
    return {int64_t(size), 0, false};
  }
  int Commit() override { return 0; }
  bool CanTakeBack() const override { return true; }
  int TakeBack(uint64_t) override { return 0; }
  const std::string& DestinationPath() const override { return path_; }

 private:
  const std::string path_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_AUDIT_SINK_H_
