// The user's request to stop frg-recover: Ctrl-C (SIGINT) or SIGTERM.
//
// Until the job starts, the signals keep the system's own action and end
// the program at once, wherever it is (even in a request that waits).
// InstallStopSignalHandlers(), called just before the job starts, routes
// them to a lock-free counter that the runner's poll loop reads: the first
// stops the job after the file in hand, the second drops that file as
// well.  No work happens inside a signal handler, whichever thread the
// system delivers the signal to.
//
// IgnoreBrokenPipe() makes a closed standard output a write error that the
// runner reports, not a signal that kills it in the middle of a job.
#ifndef FRG_CLI_STOP_SIGNAL_H_
#define FRG_CLI_STOP_SIGNAL_H_

namespace frg::cli {

// Routes SIGINT and SIGTERM to the counter.  Call once, from the main
// thread, just before the job starts.
void InstallStopSignalHandlers();

// How many of either signal have arrived since.  Any thread.
int StopSignalCount();

// Call once, from the main thread, at the start.
void IgnoreBrokenPipe();

}  // namespace frg::cli

#endif  // FRG_CLI_STOP_SIGNAL_H_
