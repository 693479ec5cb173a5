// The self-overprinting status line.  The terminal tests are the only
// system-specific lines.
#include "cli/progress_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "recovery/base/visible_text.h"

namespace frg::cli {

namespace {

// True for a terminal that understands a carriage return.
bool IsLiveTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  const char* term = std::getenv("TERM");
  return isatty(fileno(stream)) && !(term && std::strcmp(term, "dumb") == 0);
#endif
}

// Columns of the terminal behind `stream`; 0 when unknown.
size_t TerminalColumns(std::FILE* stream) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return size_t(info.srWindow.Right - info.srWindow.Left + 1);
#else
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), live_(IsLiveTerminal(stream)) {}

void ProgressLine::Show(const std::string& text) {
  if (!live_) return;
  // Asked each time, so a resized window is followed.
  const size_t columns = TerminalColumns(stream_);
  // The last column stays free: writing into it wraps on some terminals.
  std::string fitted = columns > 1 && text.size() >= columns
                           ? text.substr(0, columns - 1)
                           : text;
  if (fitted != shown_) Overprint(fitted);
}

void ProgressLine::Finish(const std::string& text) {
  if (live_ && !shown_.empty()) {
    Overprint(text);
  } else {
    std::fputs(text.c_str(), stream_);
  }
  std::fputc('\n', stream_);
  std::fflush(stream_);
  shown_.clear();
}

void ProgressLine::Interject(const std::string& text) {
  // A line of its own ends the live line as the last one does.
  Finish(text);
}

void ProgressLine::Overprint(const std::string& text) {
  // Blanks cover what a longer earlier text left behind.
  const size_t blanks =
      shown_.size() > text.size() ? shown_.size() - text.size() : 0;
  std::string line = "\r" + text + std::string(blanks, ' ');
  if (blanks > 0) line += "\r" + text;
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  shown_ = text;
}

int PrintLine(std::FILE* out, const std::string& line) {
  errno = 0;
  const std::string whole = VisibleText(line) + "\n";
  const bool written = std::fputs(whole.c_str(), out) >= 0;
  if (std::fflush(out) == 0 && written && !std::ferror(out)) return 0;
  std::clearerr(out);
  return errno != 0 ? errno : EIO;
}

}  // namespace frg::cli
