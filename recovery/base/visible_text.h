// VisibleText: a text as it may be shown in a line of the log, of a
// listing or of a message, whatever bytes a file name brought into it.
//
// File names are bytes chosen by whoever made the files.  A name that holds
// a line break would write lines of its own into the log ("RECOVERED ...",
// "Recovery completed"); one that holds ESC would drive the terminal that
// shows a listing.  So each control byte (below 0x20, and 0x7F) is written
// as a backslash, "x" and two upper-case hexadecimal digits ("\x0D" for
// CR, "\x1B" for ESC), which can form neither a line break nor a terminal
// sequence.  Every other byte, and so every ordinary name, is unchanged.
//
// Pure; any thread.
#ifndef FRG_RECOVERY_BASE_VISIBLE_TEXT_H_
#define FRG_RECOVERY_BASE_VISIBLE_TEXT_H_

#include <string>

namespace frg {

std::string VisibleText(const std::string& text);

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_VISIBLE_TEXT_H_
