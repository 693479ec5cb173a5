// MissingDisplay and the start of the toolkit without an abort.
#include "ui/qt/display_check.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Qt's message handler is a plain function, so the handler it replaced is kept here. There is one
// slot, so guards must not nest: a second would save FatalEndsQuietly itself, which would then
// call itself without end.
QtMessageHandler previous_handler = nullptr;

// A variable set to the empty string counts as not set.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The toolkit takes "-platform NAME" and "--platform NAME".
bool PlatformOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 ||
        std::strcmp(argv[i], "--platform") == 0)
      return true;
  }
  return false;
}

void FatalEndsQuietly(QtMsgType type, const QMessageLogContext& context,
                      const QString& message) {
  if (type != QtFatalMsg) {
    if (previous_handler != nullptr) previous_handler(type, context, message);
    return;
  }
  SayNoDisplay(
      "no platform of the toolkit could start; see the messages above");
  // Qt aborts once a handler returns from a fatal message, so this one must not return. _Exit also
  // skips static destructors and atexit handlers.
  std::_Exit(kNoDisplayStatus);  // no abort, no core dump
}

}  // namespace

std::string MissingDisplay(int argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // A platform named explicitly may need no display, as "offscreen" does, so the display variables
  // are not consulted.
  if (IsSet("QT_QPA_PLATFORM") || PlatformOption(argc, argv)) return "";
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return "";
  return "neither DISPLAY nor WAYLAND_DISPLAY is set";
#else
  (void)argc;
  (void)argv;
  return "";
#endif
}

void SayNoDisplay(const std::string& what) {
  std::fprintf(stderr,
               "frg-recover-gui: no display to show the window on (%s); "
               "use frg-recover to run without one\n",
               what.c_str());
}

NoDisplayIsNoCrash::NoDisplayIsNoCrash() {
  previous_handler = qInstallMessageHandler(FatalEndsQuietly);
}

NoDisplayIsNoCrash::~NoDisplayIsNoCrash() {
  // Later fatal messages abort as usual again.
  qInstallMessageHandler(previous_handler);
  previous_handler = nullptr;
}
