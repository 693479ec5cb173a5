// The text that the main window shows when a run has ended and its log
// cannot be shown: where the log is, or why there is none (with the
// system's reason when it could not be written whole), what became of the
// files and folders, and the system's reasons behind the files not
// recovered and the folders not searched.
//
// Toolkit-free, so that every window of the program says the same; any
// thread.
#ifndef FRG_UI_END_OF_RUN_H_
#define FRG_UI_END_OF_RUN_H_

#include <cstdint>
#include <string>

#include "recovery/repair/repair_job.h"

namespace frg {

// Why the log is not on the screen at the end of a run.
enum class LogNotShown {
  kNotWritten,  // the job could not open it
  kMissing,     // it was written, but no file of that name is there now
  kNoOpener,    // it is there, but the desktop could not open it
  kIncomplete,  // it was opened, but a line of it could not be written
};

std::string EndOfRunMessage(LogNotShown why, const std::string& log_path,
                            const RepairOutcome& outcome, int32_t found,
                            int32_t processed);

}  // namespace frg

#endif  // FRG_UI_END_OF_RUN_H_
