// The recovery log "RecoveryLog.txt" in the destination root: opened and
// headed by StartRecovery on the owner's thread, written by the worker.
// Lines end with CR LF and are appended with one write request each.
#include "platform/platform.h"
#include "recovery/work_thread.h"

namespace frg {

const char kLogFileName[] = "RecoveryLog.txt";

void TWorkThread::StartRecovery() {
  // 1-3. Open for appending; another writer's lock or a failed open turns
  //      logging off for the whole job, silently.
  FLogFileName = FDestPath + kLogFileName;
  FLogHandle = plat::File::OpenAppendExclusive(FLogFileName);
  // 4. The opening lines.
  WriteLogLine(" ");
  WriteLogLine(
      plat::FormatDayMonthTime(plat::NowLocal(), plat::TimeSeparator()) +
      "  Starting Recovery");
  WriteLogLine("Source path: " +
               (FDirList && !FDirList->empty() ? (*FDirList)[0] : ""));
  WriteLogLine("Destination path: " + FDestPath);
  // Last: let the worker run.
  Resume();
}

void TWorkThread::WriteLogLine(const std::string& text) {
  if (!FLogHandle.IsOpen()) return;
  // The log holds the system's own text encoding (the ANSI code page on
  // Windows); the engine's text is converted here and nowhere else.
  const std::string line = plat::LogText(text) + "\r\n";
  // The outcome is not looked at: a failed line does not stop the job.
  FLogHandle.Write(line.data(), int64_t(line.size()));
}

void TWorkThread::LogFileMessage(int32_t file_index,
                                 const std::string& message) {
  const int32_t dir_index = (*FFileList)[size_t(file_index)].second;
  if (dir_index != FLastLogDir) {
    FLastLogDir = dir_index;
    WriteLogLine("    Path: " + FullDirPath(dir_index));
  }
  if (file_index != FLastLogFile) {
    FLastLogFile = file_index;
    WriteLogLine("      File: " + (*FFileList)[size_t(file_index)].first);
  }
  WriteLogLine("        " + message);
}

}  // namespace frg
