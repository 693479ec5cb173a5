// ScreenText: a text as a terminal shows it on one line, for the live
// status line (progress_line.h): what is written, the columns it takes, and
// the longest part of it that fits into a given number of columns.
//
// The text is read as UTF-8.  Most characters take one column; combining
// marks and the other characters of no width (format characters such as
// the zero-width joiner, Hangul vowel and final consonant jamo) take none;
// East Asian wide and fullwidth characters (CJK ideographs, kana, Hangul
// syllables, fullwidth forms, most emoji) take two.  A byte that is not
// part of well-formed UTF-8, and each byte of a control character (C0, DEL
// and C1), is written as a backslash, "x" and two upper-case hexadecimal
// digits, as VisibleText writes control bytes: four columns, and the
// terminal never receives it raw (it would show a mark of a width of its
// own choosing, or take the byte for the start of a control sequence).  A
// cut falls between two characters or escapes, never inside one; an escape
// that VisibleText wrote earlier is kept whole as well.
//
// Limits, which a status line can live with: the widths are Unicode 14's
// (its categories and East Asian widths, kept here as ranges); characters
// of ambiguous width count one column, as terminals show them outside East
// Asian settings; emoji joined into one picture (by a zero-width joiner, a
// skin tone) count the columns of each part; characters assigned after
// Unicode 14 mostly count one.  Terminals differ on exactly these, so there
// a count may be off by a column or two.  Tabs and line breaks are escaped,
// never laid out.
//
// Pure; any thread.
#ifndef FRG_CLI_SCREEN_TEXT_H_
#define FRG_CLI_SCREEN_TEXT_H_

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace frg::cli {

// No limit on the columns: the whole text.
inline constexpr size_t kAllColumns = std::numeric_limits<size_t>::max();

// A text as it goes to a terminal.
struct ScreenText {
  std::string text;    // the bytes to write: well-formed UTF-8, no control
  size_t columns = 0;  // the columns they take on the terminal
};

// `text` as written to a terminal, cut after as many characters as fit into
// `max_columns` columns (characters of no width that follow the last one
// that fits go with it).
ScreenText FitToColumns(std::string_view text,
                        size_t max_columns = kAllColumns);

// The columns that `text` takes on a terminal once written as above.
size_t ScreenColumns(std::string_view text);

}  // namespace frg::cli

#endif  // FRG_CLI_SCREEN_TEXT_H_
