// JobLog: a job's plain-text log in its destination root
// ("RecoveryLog.txt" of a repair, "CarveLog.txt" of a carve), appended to
// run after run.
//
// Each line is written with CR LF at the end of the file, the lines of one call
// by one write request; nothing is kept back for later.  A log that cannot be
// opened turns logging off for the whole job, and a line that cannot be written
// is passed over: the job never stops for its log.  What went wrong is kept for
// the job's owner, who tells the user where the log is or why there is none.
//
// The log is opened without following a link at its name and without
// waiting for a FIFO there; anything but a regular file is not written.
// A log whose last line was torn (a full disk cut it short) gets its CR LF
// before this run's first line, so no line swallows another.  Control
// bytes that file names bring into a line are written visibly
// (visible_text.h): a name cannot write lines of its own.
//
// Opened on the owner's thread before the worker starts, written by the
// worker afterwards: one writer at a time.
#ifndef FRG_RECOVERY_JOB_JOB_LOG_H_
#define FRG_RECOVERY_JOB_JOB_LOG_H_

#include <span>
#include <string>

#include "platform/file.h"

namespace frg {

class JobLog {
 public:
  // Opens `path` for appending, keeping other writers out while it is open.
  // 0 or the system's code, which error() keeps as well.
  int Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  // What tells the log's file from every other (platform/paths.h).
  int Identity(plat::FileId* id) const { return file_.Identity(id); }

  // Appends `text` as one line, in the system's own text encoding.
  void WriteLine(const std::string& text) { WriteLines({&text, 1}); }
  // Appends each of `texts` as a line, all in one request.
  void WriteLines(std::span<const std::string> texts);
  // Returns once every line written is on stable storage; a failure
  // counts as a line not written.  0 or the system's code.
  int Sync();

  // The system's code of the failed open, or of the first line that could
  // not be written whole; 0 while neither happened.
  int error() const { return error_; }
  // True while every line so far reached the file whole.
  bool all_written() const { return all_written_; }

 private:
  // Ends a torn last line.
  void EndTornLine();

  plat::File file_;
  int error_ = 0;
  bool all_written_ = true;
};

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_JOB_LOG_H_
