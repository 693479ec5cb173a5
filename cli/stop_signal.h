// The user's request to stop frg-recover: Ctrl-C (SIGINT) or SIGTERM.
//
// The handlers that InstallStopSignalHandlers() sets do nothing but raise
// one lock-free flag; the runner's poll loop reads it with
// StopSignalReceived() and stops the job itself.  So no work happens inside
// a signal handler, whichever thread the system delivers the signal to.
#ifndef FRG_CLI_STOP_SIGNAL_H_
#define FRG_CLI_STOP_SIGNAL_H_

namespace frg::cli {

// Routes SIGINT and SIGTERM to the flag.  Call once, from the main thread,
// before the job starts.
void InstallStopSignalHandlers();

// True once either signal has arrived.  Any thread.
bool StopSignalReceived();

}  // namespace frg::cli

#endif  // FRG_CLI_STOP_SIGNAL_H_
