// Tests of the live status line (cli/progress_line.h) and of the columns
// that a text takes on a terminal (cli/screen_text.h).
//
// The columns and cuts of texts are one table.  The line is drawn on a
// pseudo-terminal of a known width (POSIX systems), and through the
// terminal that the tests describe to it on a console that takes no erase
// sequence; what the bytes that reached the terminal leave on its screen is
// worked out by a small model of a terminal (ScreenModel), which knows the
// widths of the tests' characters on its own.  Each case shows a line
// longer than the terminal, then a short one, then the final line, and the
// screen must hold exactly what each says, on one row, at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "cli/progress_line.h"
#include "cli/screen_text.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

using cli::FitToColumns;
using cli::LineTerminal;
using cli::ProgressLine;
using cli::ScreenColumns;
using cli::ScreenText;

// ---------------------------------------------------------------------------
// A model of a terminal's screen.

constexpr char32_t kMark = 0xFFFD;  // what a terminal shows for a bad byte

std::string Utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | code >> 6);
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | code >> 12);
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | code >> 18);
    out += char(0x80 | (code >> 12 & 0x3F));
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
  return out;
}

// The next character of `bytes` at `at`, read as a lenient UTF-8 terminal
// reads it: a lead byte and the continuation bytes it calls for, or else
// one byte, shown as a replacement mark.
char32_t NextChar(std::string_view bytes, size_t& at) {
  const auto lead = uint8_t(bytes[at]);
  const size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  bool whole = length > 0 && at + length <= bytes.size();
  for (size_t i = 1; whole && i < length; ++i) {
    const auto next = uint8_t(bytes[at + i]);
    whole = (next & 0xC0) == 0x80;
    code = code << 6 | (next & 0x3F);
  }
  at += whole ? length : 1;
  return whole ? code : kMark;
}

// The widths of the tests' characters, as a terminal shows them: kana, CJK
// ideographs, Hangul and fullwidth forms in two columns, the combining
// accents in none.  A replacement mark takes two, as terminals set for
// East Asian text show it: a bad byte that reached the terminal also
// pushes the line past its edge there.
size_t ModelWidth(char32_t c) {
  if (c >= 0x300 && c <= 0x36F) return 0;
  if (c == kMark || (c >= 0x3040 && c <= 0x30FF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
      (c >= 0xFF01 && c <= 0xFF60))
    return 2;
  return 1;
}

// A screen of `columns` columns after the bytes fed to it: printing (a
// character that does not fit wraps to the next row; one written into the
// last column leaves the cursor there until the next one), carriage
// return, line feed and ESC [ K.  Any other control byte or sequence is
// counted as foreign.
class ScreenModel {
 public:
  explicit ScreenModel(size_t columns) : columns_(columns) {}

  void Feed(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      if (bytes[at] == '\x1b') {
        at = Sequence(bytes, at);
        continue;
      }
      const char32_t c = NextChar(bytes, at);
      if (c == kMark) ++marks_;
      if (c == '\r') {
        column_ = 0;
        pending_wrap_ = false;
      } else if (c == '\n') {
        ++row_;
        pending_wrap_ = false;
      } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        ++foreign_;
      } else {
        Print(c);
      }
    }
  }

  // Each row's text up to the last row that holds any, trailing blanks
  // dropped.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const std::vector<Cell>& cells : rows_) rows.push_back(Text(cells));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  size_t cursor_row() const { return row_; }
  size_t cursor_column() const { return column_; }
  int marks() const { return marks_; }
  int foreign() const { return foreign_; }

 private:
  struct Cell {
    std::u32string text;  // a character and its combining marks; "": blank
    bool tail = false;    // the right half of a wide character
  };

  static std::string Text(const std::vector<Cell>& cells) {
    std::string text;
    for (const Cell& cell : cells) {
      if (cell.tail) continue;
      if (cell.text.empty()) text += ' ';
      for (const char32_t c : cell.text) text += Utf8(c);
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  std::vector<Cell>& RowCells(size_t row) {
    if (rows_.size() <= row) rows_.resize(row + 1);
    rows_[row].resize(columns_);
    return rows_[row];
  }

  // ESC at `at`: obeys ESC [ K and ESC [ 0 K; the position after it.
  size_t Sequence(std::string_view bytes, size_t at) {
    size_t end = at + 1;
    if (end >= bytes.size() || bytes[end] != '[') {
      ++foreign_;
      return end;
    }
    std::string parameters;
    for (++end; end < bytes.size() && bytes[end] >= 0x20 && bytes[end] < 0x40;)
      parameters += bytes[end++];
    const bool erase = end < bytes.size() && bytes[end] == 'K' &&
                       (parameters.empty() || parameters == "0");
    if (erase)
      EraseToEnd();
    else
      ++foreign_;
    return std::min(end + 1, bytes.size());
  }

  void EraseToEnd() {
    std::vector<Cell>& cells = RowCells(row_);
    if (cells[column_].tail && column_ > 0) cells[column_ - 1] = Cell();
    for (size_t i = column_; i < columns_; ++i) cells[i] = Cell();
    pending_wrap_ = false;
  }

  void Print(char32_t c) {
    const size_t width = ModelWidth(c);
    if (width == 0) {
      if (last_) rows_[last_->first][last_->second].text += c;
      return;
    }
    if (pending_wrap_ || column_ + width > columns_) {
      ++row_;
      column_ = 0;
      pending_wrap_ = false;
    }
    std::vector<Cell>& cells = RowCells(row_);
    // A wide character cut in half by this one loses its other half.
    if (cells[column_].tail && column_ > 0) cells[column_ - 1] = Cell();
    const size_t end = column_ + width;
    if (end < columns_ && cells[end].tail) cells[end] = Cell();
    cells[column_] = Cell{std::u32string(1, c), false};
    if (width == 2) cells[column_ + 1] = Cell{U"", true};
    last_.emplace(row_, column_);
    pending_wrap_ = end == columns_;
    column_ = pending_wrap_ ? columns_ - 1 : end;
  }

  size_t columns_;
  std::vector<std::vector<Cell>> rows_;
  size_t row_ = 0, column_ = 0;
  bool pending_wrap_ = false;
  std::optional<std::pair<size_t, size_t>> last_;  // the last cell printed
  int marks_ = 0, foreign_ = 0;
};

// ---------------------------------------------------------------------------
// The columns of texts and their cuts.

struct FitCase {
  const char* name;
  std::string text;
  std::string written;  // the whole text as written to the terminal
  size_t columns;       // and the columns that it takes there
  size_t width;         // a cut at this many columns
  std::string cut;      // keeps this
};

TEST(ScreenTextTest, ColumnsAndCutsOfTexts) {
  // clang-format off
  const FitCase cases[] = {
      {"plain ASCII", "frg-recover.frg", "frg-recover.frg", 15, 4, "frg-"},
      {"nothing", "", "", 0, 3, ""},
      {"a byte that is not UTF-8, not split at the cut",
       "a\xFF" "b", "a\\xFFb", 6, 4, "a"},
      {"a sequence cut short",
       "\xE6\x97" "x", "\\xE6\\x97x", 9, 8, "\\xE6\\x97"},
      {"an overlong form and a surrogate",
       "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80", 20, 10,
       "\\xC0\\xAF"},
      {"past the last code point",
       "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", 16, 16,
       "\\xF4\\x90\\x80\\x80"},
      {"a CJK name, cut before the character that would pass the edge",
       "日本語.frg", "日本語.frg", 10, 5, "日本"},
      {"Hangul, kana, fullwidth, an emoji, an ideograph of plane 2",
       "한글カナＡ😀𠀀", "한글カナＡ😀𠀀", 14, 13, "한글カナＡ😀"},
      {"combining accents take no column and go with their letter",
       "cafe\xCC\x81s", "cafe\xCC\x81s", 5, 4, "cafe\xCC\x81"},
      {"a zero-width joiner and a byte order mark",
       "a\u200D" "b\uFEFF", "a\u200D" "b\uFEFF", 2, 1, "a\u200D"},
      {"Latin-1 letters and signs of ambiguous width take one",
       "Ärger ±1", "Ärger ±1", 8, 8, "Ärger ±1"},
      {"control characters",
       "\x1B[31m\x7F", "\\x1B[31m\\x7F", 12, 5, "\\x1B["},
      {"a C1 control, both of its escapes or neither",
       "\xC2\x9B" "1", "\\xC2\\x9B1", 9, 7, ""},
      {"an escape written before is kept whole",
       "ab\\x1Bc", "ab\\x1Bc", 7, 5, "ab"},
  };
  // clang-format on
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenText whole = FitToColumns(c.text);
    EXPECT_EQ(whole.text, c.written);
    EXPECT_EQ(whole.columns, c.columns);
    EXPECT_EQ(ScreenColumns(c.text), c.columns);
    const ScreenText cut = FitToColumns(c.text, c.width);
    EXPECT_EQ(cut.text, c.cut);
    EXPECT_EQ(cut.columns, ScreenColumns(c.cut));
  }
}

// Random texts of the pieces above: what is written holds no byte that is
// not UTF-8 and no control, takes on the model's screen the columns that
// were counted, and every cut is a start of it that fits.
TEST(ScreenTextTest, RandomTextsReachTheTerminalWhole) {
  const char* const pieces[] = {
      "a",        "日",   "カ", "한",       "Ｚ",    "\xCC\x81",     "\xFF",
      "\xE6\x97", "\x1B", "\n", "\xC2\x9B", "\\x1B", "\xED\xA0\x80", "~"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = int(random() % 24); i > 0; --i)
      text += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(testing::PrintToString(text));
    const ScreenText whole = FitToColumns(text);
    ScreenModel screen(1000);
    screen.Feed(whole.text);
    EXPECT_EQ(screen.marks(), 0);
    EXPECT_EQ(screen.foreign(), 0);
    EXPECT_EQ(screen.cursor_column(), whole.columns);
    for (size_t width = 0; width <= whole.columns; ++width) {
      const ScreenText cut = FitToColumns(text, width);
      EXPECT_LE(cut.columns, width);
      EXPECT_EQ(whole.text.compare(0, cut.text.size(), cut.text), 0);
      EXPECT_EQ(ScreenColumns(cut.text), cut.columns);
    }
  }
}

// ---------------------------------------------------------------------------
// The line drawn on a terminal.

// A terminal that the line draws on, and every byte that it received.
class TestTerminal {
 public:
  virtual ~TestTerminal() = default;
  virtual std::FILE* stream() = 0;
  virtual std::string Received() = 0;
};

// A file that stands for a terminal that the test describes to the line.
class FileTerminal : public TestTerminal {
 public:
  explicit FileTerminal(const TempDir& dir) {
    const std::string path = dir.path() + "terminal";
#ifdef _WIN32
    stream_ = _wfopen(FsPath(path).c_str(), L"w+b");
#else
    stream_ = std::fopen(path.c_str(), "w+b");
#endif
  }
  ~FileTerminal() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  std::FILE* stream() override { return stream_; }
  std::string Received() override {
    std::fflush(stream_);
    std::string bytes(size_t(std::ftell(stream_)), '\0');
    std::rewind(stream_);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream_));
    std::fseek(stream_, 0, SEEK_END);
    return bytes;
  }

 private:
  std::FILE* stream_ = nullptr;
};

#ifndef _WIN32
// A pseudo-terminal of `columns` columns: the line writes to its terminal
// side, the test reads what arrived from the other.
class PtyTerminal : public TestTerminal {
 public:
  explicit PtyTerminal(unsigned short columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const int terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (terminal < 0) return;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ioctl(terminal, TIOCSWINSZ, &size);
    stream_ = fdopen(terminal, "w");
    if (stream_ == nullptr) close(terminal);
  }
  ~PtyTerminal() override {
    if (stream_ != nullptr) std::fclose(stream_);
    if (master_ >= 0) close(master_);
  }
  std::FILE* stream() override { return stream_; }
  // A BEL, which the line never writes, marks the end of what was written
  // so far; everything before it is read.
  std::string Received() override {
    std::fflush(stream_);
    if (write(fileno(stream_), "\a", 1) != 1) ADD_FAILURE() << "no BEL";
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      char bytes[4096];
      const ssize_t got =
          poll(&ready, 1, 10000) == 1 ? read(master_, bytes, sizeof bytes) : -1;
      if (got <= 0) {
        ADD_FAILURE() << "the terminal's bytes did not arrive";
        return received_;
      }
      received_.append(bytes, size_t(got));
      const size_t bell = received_.find('\a');
      if (bell != std::string::npos) return received_.erase(bell, 1);
    }
  }

 private:
  int master_ = -1;
  std::FILE* stream_ = nullptr;
  std::string received_;
};

// TERM set for as long as the object lives.
class ScopedTerm {
 public:
  explicit ScopedTerm(const char* value) {
    if (const char* old = std::getenv("TERM")) old_ = old;
    setenv("TERM", value, 1);
  }
  ~ScopedTerm() {
    if (old_)
      setenv("TERM", old_->c_str(), 1);
    else
      unsetenv("TERM");
  }

 private:
  std::optional<std::string> old_;
};
#endif

constexpr size_t kColumns = 60;
// The bar and the percent of the live line: 39 of the 59 columns that the
// line may take, 20 left for the name.
const std::string kBar = "[##########....................]  33%  ";
const std::string kShortLine = "[##########....................]  34%";
const std::string kFinalLine =
    "frg-recover: 2 fragments found, 2 processed, stopped";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  while (times-- > 0) out += text;
  return out;
}

struct DrawCase {
  const char* name;
  std::string live;   // a line longer than the terminal
  std::string shown;  // what the terminal must show of it
};

std::vector<DrawCase> DrawCases() {
  // clang-format off
  return {
      {"plain ASCII",
       kBar + "sub/a-long-fragment-name.frg", kBar + "sub/a-long-fragment-"},
      {"a CJK name, cut before the character that would pass the edge",
       kBar + "ab/日本語のファイル名.frg", kBar + "ab/日本語のファイル"},
      {"a line of wide characters only",
       Repeat("長", 30), Repeat("長", 29)},
      {"bytes that are not UTF-8 in the name",
       kBar + "old/\xFF\xFEname-of-a-fragment.frg",
       kBar + "old/\\xFF\\xFEname-of-"},
      {"combining accents, the last one at the edge",
       kBar + "xyz-cafe\u0301/cre\u0300me-bru\u0302le\u0301e.frg",
       kBar + "xyz-cafe\u0301/cre\u0300me-bru\u0302le\u0301"},
      {"an escape of a control byte at the edge",
       kBar + "sub/a-longer-name\\x1B.frg", kBar + "sub/a-longer-name"},
  };
  // clang-format on
}

// The screen after all that `terminal` received: exactly `rows`, the cursor
// on `cursor_row`, no bad byte and no foreign sequence.
void ExpectScreen(TestTerminal& terminal, const std::vector<std::string>& rows,
                  size_t cursor_row, const char* when) {
  SCOPED_TRACE(when);
  const std::string received = terminal.Received();
  ScreenModel screen(kColumns);
  screen.Feed(received);
  EXPECT_EQ(screen.Rows(), rows) << testing::PrintToString(received);
  EXPECT_EQ(screen.cursor_row(), cursor_row);
  EXPECT_EQ(screen.marks(), 0) << "bytes that are not UTF-8 reached it";
  EXPECT_EQ(screen.foreign(), 0);
}

// The long line, a short one, the final line; the screen after each.
void DrawCaseOn(TestTerminal& terminal, ProgressLine& line, const DrawCase& c) {
  ASSERT_TRUE(line.is_live());
  line.Show(c.live);
  ExpectScreen(terminal, {c.shown}, 0, "the long line");
  line.Show(kShortLine);
  ExpectScreen(terminal, {kShortLine}, 0, "a shorter line over it");
  line.Finish(kFinalLine);
  ExpectScreen(terminal, {kFinalLine}, 1, "the final line");
}

TEST(ProgressLineTest, PseudoTerminalShowsEachLineWholeOnOneRow) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminal on Windows";
#else
  const ScopedTerm term("xterm");
  for (const DrawCase& c : DrawCases()) {
    SCOPED_TRACE(c.name);
    PtyTerminal terminal(kColumns);
    ASSERT_NE(terminal.stream(), nullptr) << "no pseudo-terminal";
    ProgressLine line(terminal.stream());
    DrawCaseOn(terminal, line, c);
  }
#endif
}

// A console described to the line, as Windows has them: one that takes
// ESC [ K, and one that takes no sequence, where blanks counted in columns
// cover what a longer line left.
TEST(ProgressLineTest, ConsoleShowsEachLineWholeOnOneRow) {
  TempDir dir;
  for (const bool erases_line : {true, false}) {
    for (const DrawCase& c : DrawCases()) {
      SCOPED_TRACE(std::string(c.name) +
                   (erases_line ? ", erased" : ", blanks"));
      FileTerminal terminal(dir);
      ASSERT_NE(terminal.stream(), nullptr);
      ProgressLine line(terminal.stream(),
                        LineTerminal{true, erases_line, kColumns});
      DrawCaseOn(terminal, line, c);
    }
  }
}

// Not a terminal, or a "dumb" one: the live line writes nothing and the
// final line goes as one plain line.
TEST(ProgressLineTest, ElsewhereOnlyThePlainFinalLine) {
  TempDir dir;
  const std::string name = kBar + "old/\xFF\xFEname-of-a-fragment.frg";
  {
    FileTerminal file(dir);
    ProgressLine line(file.stream());
    EXPECT_FALSE(line.is_live());
    line.Show(name);
    line.Finish(kFinalLine);
    EXPECT_EQ(file.Received(), kFinalLine + "\n");
  }
#ifndef _WIN32
  const ScopedTerm term("dumb");
  PtyTerminal terminal(kColumns);
  ASSERT_NE(terminal.stream(), nullptr) << "no pseudo-terminal";
  ProgressLine line(terminal.stream());
  EXPECT_FALSE(line.is_live());
  line.Show(name);
  line.Finish(kFinalLine);
  EXPECT_EQ(terminal.Received(), kFinalLine + "\r\n");  // the terminal's CR
#endif
}

}  // namespace
}  // namespace frg::test
