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

#include "cli/screen_text.h"
#include "recovery/base/visible_text.h"

namespace frg::cli {

namespace {

// True for a terminal (a "dumb" one too).
bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// True for a terminal that understands a carriage return.
bool IsLiveTerminal(std::FILE* stream) {
#ifdef _WIN32
  return IsTerminal(stream);
#else
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && !(term && std::strcmp(term, "dumb") == 0);
#endif
}

// True when the live terminal behind `stream` takes ESC [ K: on POSIX
// systems every live one (a "dumb" terminal is never live); on Windows a
// console set to take such sequences.  Only asked, never set: the console
// is the user's.
bool ErasesLine([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return true;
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

LineTerminal TerminalOf(std::FILE* stream) {
  LineTerminal terminal;
  terminal.live = IsLiveTerminal(stream);
  terminal.erases_line = terminal.live && ErasesLine(stream);
  return terminal;
}

// Erase from the cursor to the end of the line.
constexpr char kEraseLine[] = "\x1b[K";

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream)
    : ProgressLine(stream, TerminalOf(stream)) {}

ProgressLine::ProgressLine(std::FILE* stream, const LineTerminal& terminal)
    : stream_(stream), terminal_(terminal) {}

void ProgressLine::Show(const std::string& text) {
  if (!terminal_.live) return;
  const size_t columns = Columns();
  // The last column stays free: writing into it wraps on some terminals.
  const ScreenText fitted =
      FitToColumns(text, columns > 1 ? columns - 1 : kAllColumns);
  if (fitted.text != shown_.text) Overprint(fitted);
}

void ProgressLine::Finish(const std::string& text) {
  if (terminal_.live && !shown_.text.empty()) {
    Overprint(FitToColumns(text));
  } else {
    std::fputs(text.c_str(), stream_);
  }
  std::fputc('\n', stream_);
  std::fflush(stream_);
  shown_ = ScreenText();
}

void ProgressLine::Interject(const std::string& text) {
  // A line of its own ends the live line as the last one does.
  Finish(text);
}

size_t ProgressLine::Columns() const {
  return terminal_.columns != 0 ? terminal_.columns : TerminalColumns(stream_);
}

// What the earlier line left goes by ESC [ K where the terminal takes it.
// The erase clears whatever the terminal showed, even where it counts the
// columns otherwise than screen_text.h does (characters of ambiguous width,
// emoji joined into one, a name from a newer Unicode); blanks would cover
// only the columns counted here.  It comes before the text: written after a
// text that reaches the last column, it would erase that column on many
// terminals.  A console that takes no sequences gets blanks over the
// columns that the earlier line took more, and the text again.
void ProgressLine::Overprint(const ScreenText& line) {
  std::string out = "\r";
  if (terminal_.erases_line) out += kEraseLine;
  out += line.text;
  if (!terminal_.erases_line && shown_.columns > line.columns) {
    out.append(shown_.columns - line.columns, ' ');
    out += "\r" + line.text;
  }
  std::fputs(out.c_str(), stream_);
  std::fflush(stream_);
  shown_ = line;
}

namespace {

int PrintWhole(std::FILE* out, const std::string& whole) {
  errno = 0;
  const bool written = std::fputs(whole.c_str(), out) >= 0;
  if (std::fflush(out) == 0 && written && !std::ferror(out)) return 0;
  std::clearerr(out);
  return errno != 0 ? errno : EIO;
}

}  // namespace

int PrintLine(std::FILE* out, const std::string& line) {
  return PrintWhole(out, VisibleText(line) + "\n");
}

int PrintPathLine(std::FILE* out, const std::string& path) {
  const bool terminal = IsTerminal(out);
  return PrintWhole(out, (terminal ? VisibleText(path) : path) + "\n");
}

}  // namespace frg::cli
