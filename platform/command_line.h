// The program's arguments as engine text, argv[0] first.
//
// On POSIX systems that is argv itself.  On Windows argv holds the ANSI
// code page, in which a folder name outside that code page cannot even be
// written, so the arguments are taken as the system holds them (UTF-16)
// and given in UTF-8.
#ifndef FRG_PLATFORM_COMMAND_LINE_H_
#define FRG_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace plat {

#ifdef _WIN32
std::vector<std::string> CommandLineArguments(int argc, char** argv);
#else
inline std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
#endif

}  // namespace plat

#endif  // FRG_PLATFORM_COMMAND_LINE_H_
