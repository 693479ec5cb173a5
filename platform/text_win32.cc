// The log's text and the program's arguments on Windows: the two places
// where the engine's UTF-8 meets the system's other encodings.
#include <windows.h>
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/log_text.h"
#include "platform/win32_path.h"

namespace plat {

std::string LogText(const std::string& line) {
  return win32::Narrow(win32::Wide(line), CP_ACP);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(win32::Narrow(wide[i], CP_UTF8));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace plat
