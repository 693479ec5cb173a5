// The text of paths and messages in frg-recover's outputs for scripts.
//
// The report is JSON, whose strings are Unicode; a file name is whatever
// bytes the file system holds.  ReportText keeps every name recoverable to
// its bytes: a byte that is not part of valid UTF-8, and every "%", is
// written as "%" and two upper-case hexadecimal digits; everything else
// stays as it is.  So "bad\xFF%.frg" becomes "bad%FF%25.frg", and replacing
// each %XX by the byte XX gives the name back.  A name that is valid UTF-8
// and holds no "%" appears unchanged.
//
// Pure functions; any thread.
#ifndef FRG_CLI_REPORT_TEXT_H_
#define FRG_CLI_REPORT_TEXT_H_

#include <string>

namespace frg::cli {

// `text` with the escape above.
std::string ReportText(const std::string& text);

// A path relative to the source root as the walk gives it (the system's
// separator) with "/" between folders, and with the escape above.
std::string ReportPath(const std::string& relative_path);

// The bytes that ReportText made `escaped` from.
std::string UnescapeReportText(const std::string& escaped);

}  // namespace frg::cli

#endif  // FRG_CLI_REPORT_TEXT_H_
