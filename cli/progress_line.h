// ProgressLine: one status line on an output stream that overprints itself
// when the stream is a terminal.
//
// On a terminal (and not a "dumb" one) each Show() returns the cursor to
// the start of the line with a carriage return and writes the new text over
// the old, cut to the terminal's width in columns (screen_text.h: wide
// characters take two, and a byte that is not UTF-8 goes out as "\xNN") so
// that it never wraps; Finish() overprints it a last time and ends the
// line.  Elsewhere (a file, a pipe) Show() writes nothing at all, and
// Finish() writes its text as one plain line, so a log of the output holds
// only that line.
//
// Not thread-safe: one thread owns the object and the stream.
#ifndef FRG_CLI_PROGRESS_LINE_H_
#define FRG_CLI_PROGRESS_LINE_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "cli/screen_text.h"

namespace frg::cli {

// What the line knows of the terminal that it draws on.
struct LineTerminal {
  // A terminal: the line overprints itself.
  bool live = false;
  // It takes ESC [ K, which erases from the cursor to the line's end.
  bool erases_line = false;
  // Its width in columns when known beforehand; 0: asked of the stream at
  // each Show(), so that a resized window is followed.
  size_t columns = 0;
};

class ProgressLine {
 public:
  // The line on `stream`, live when the stream is a terminal that is not a
  // "dumb" one.
  explicit ProgressLine(std::FILE* stream);
  // The line on `stream` drawn as `terminal` says, whatever the stream is.
  ProgressLine(std::FILE* stream, const LineTerminal& terminal);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // True when Show() draws on a terminal.
  bool is_live() const { return terminal_.live; }

  // Replaces the live line by `text`; nothing when not live.
  void Show(const std::string& text);
  // Writes `text` as the final line, ending it with a newline.
  void Finish(const std::string& text);
  // Writes `text` as a line of its own, above the live line, which the
  // next Show() draws again.
  void Interject(const std::string& text);

 private:
  size_t Columns() const;
  void Overprint(const ScreenText& line);

  std::FILE* stream_;
  LineTerminal terminal_;
  ScreenText shown_;  // what the live line holds now
};

// Writes `line`, made visible (visible_text.h), and a newline to `out`,
// and flushes it: a line for people or scripts on standard output.  0 or
// the system's code.
int PrintLine(std::FILE* out, const std::string& line);
// The same for a path that a script takes from standard output (the log's):
// written exactly as it is, unless `out` is a terminal, which it could
// drive.
int PrintPathLine(std::FILE* out, const std::string& path);

}  // namespace frg::cli

#endif  // FRG_CLI_PROGRESS_LINE_H_
