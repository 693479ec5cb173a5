// The bytes that the log holds for one line of engine text.
//
// The engine's text is the file system's bytes on POSIX systems and UTF-8
// on Windows; the log holds the system's own encoding: the same bytes on
// POSIX systems, the ANSI code page on Windows, where a character that the
// code page lacks becomes "?" rather than a look-alike, so that the log
// never names a file that is not there.
//
// Any thread.
#ifndef FRG_PLATFORM_LOG_TEXT_H_
#define FRG_PLATFORM_LOG_TEXT_H_

#include <string>

namespace plat {

#ifdef _WIN32
std::string LogText(const std::string& line);
#else
inline std::string LogText(const std::string& line) { return line; }
#endif

}  // namespace plat

#endif  // FRG_PLATFORM_LOG_TEXT_H_
