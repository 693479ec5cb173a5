// frg-recover: repairs the damaged fragment files of one folder tree into
// another from the command line, as one recovery job with a progress line.
//
// main() parses the command line, checks the two folders exactly as the
// desktop program does before a start, and hands them to the job runner.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/job_runner.h"
#include "cli/stop_signal.h"
#include "platform/platform.h"
#include "recovery/job_roots.h"

namespace {

constexpr char kDescription[] =
    "Repairs every damaged .FRG fragment file of the SOURCE tree into the "
    "same relative path in DEST and appends the run to DEST/RecoveryLog.txt.";

constexpr char kExitStatusText[] =
    "Progress goes to standard error: a live line on a terminal, otherwise\n"
    "one summary line at the end.  The log's path goes to standard output.\n"
    "\n"
    "Exit status:\n"
    "  0    the job ran to its end\n"
    "  1    the job was stopped by Ctrl-C (SIGINT) or SIGTERM\n"
    "  2    the folders were refused, the job could not be set up, or the\n"
    "       command line was not understood\n"
    "\n"
    "A folder whose name begins with '-' is given after '--'.";

}  // namespace

int main(int argc, char** argv) {
  std::string source, dest;
  CLI::App app(kDescription, "frg-recover");
  app.add_option("SOURCE", source, "Folder tree to repair")->required();
  app.add_option("DEST", dest, "Folder that receives the repaired files")
      ->required();
  app.set_version_flag("--version", FRG_VERSION);
  app.footer(kExitStatusText);
  // The arguments as the engine's text (UTF-8 on Windows, where argv is
  // in the ANSI code page and would lose names outside it).
  const std::vector<std::string> args = plat::CommandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  try {
    app.parse(int(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a command line that was not
    // understood is a usage error like a refused folder.
    return app.exit(e) == 0 ? 0 : frg::cli::kExitRefused;
  }

  const frg::JobRoots roots = frg::CheckJobRoots(source, dest);
  if (!roots.ok) {
    std::fprintf(stderr, "%s\n", roots.refusal.c_str());
    return frg::cli::kExitRefused;
  }
  frg::cli::InstallStopSignalHandlers();
  return frg::cli::RunRecoveryJob(roots);
}
