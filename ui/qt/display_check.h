// Whether the window can be shown at all, settled before the toolkit
// starts.  Started where there is no display (a console, a service, a
// remote shell without a forwarded display) the toolkit would abort the
// process with a core dump; the program says instead what is missing,
// points to the headless runner, and exits with status 2, as the runner
// does when it cannot start its job.
//
// Threads: the main thread, around the creation of the application.
#ifndef FRG_UI_QT_DISPLAY_CHECK_H_
#define FRG_UI_QT_DISPLAY_CHECK_H_

#include <string>

// The exit status of a program that found no display.
constexpr int kNoDisplayStatus = 2;

// What is missing for the window, or "" when it may be tried: on the free
// desktops, neither DISPLAY nor WAYLAND_DISPLAY set while no platform is
// named (by QT_QPA_PLATFORM or the -platform option); elsewhere nothing.
std::string MissingDisplay(int argc, char** argv);

// Prints the program's message about the missing display, naming `what`.
void SayNoDisplay(const std::string& what);

// While it lives, a failure of the toolkit to start its platform (a
// display named but out of reach, a platform that cannot be loaded) ends
// the program with the message and kNoDisplayStatus instead of an abort;
// the toolkit's own warnings before it say which display it tried.
class NoDisplayIsNoCrash {
 public:
  NoDisplayIsNoCrash();
  ~NoDisplayIsNoCrash();
  NoDisplayIsNoCrash(const NoDisplayIsNoCrash&) = delete;
  NoDisplayIsNoCrash& operator=(const NoDisplayIsNoCrash&) = delete;
};

#endif  // FRG_UI_QT_DISPLAY_CHECK_H_
