// ProgressLine: one status line on an output stream that overprints itself
// when the stream is a terminal.
//
// On a terminal (and not a "dumb" one) each Show() returns the cursor to
// the start of the line with a carriage return and writes the new text over
// the old, cut to the terminal's width so that it never wraps; Finish()
// overprints it a last time and ends the line.  Elsewhere (a file, a pipe)
// Show() writes nothing at all, and Finish() writes its text as one plain
// line, so a log of the output holds only that line.
//
// Not thread-safe: one thread owns the object and the stream.
#ifndef FRG_CLI_PROGRESS_LINE_H_
#define FRG_CLI_PROGRESS_LINE_H_

#include <cstdio>
#include <string>

namespace frg::cli {

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* stream);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // True when Show() draws on a terminal.
  bool is_live() const { return live_; }

  // Replaces the live line by `text`; nothing when not live.
  void Show(const std::string& text);
  // Writes `text` as the final line, ending it with a newline.
  void Finish(const std::string& text);
  // Writes `text` as a line of its own, above the live line, which the
  // next Show() draws again.
  void Interject(const std::string& text);

 private:
  void Overprint(const std::string& text);

  std::FILE* stream_;
  bool live_;
  std::string shown_;  // the text on the live line now
};

// Writes `line`, made visible (visible_text.h), and a newline to `out`,
// and flushes it: a line for people or scripts on standard output.  0 or
// the system's code.
int PrintLine(std::FILE* out, const std::string& line);

}  // namespace frg::cli

#endif  // FRG_CLI_PROGRESS_LINE_H_
