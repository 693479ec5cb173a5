// frg-recover: repairs the damaged fragment files of one folder tree into
// another from the command line, as one recovery job with a progress line;
// or carves the fragment files out of a disk image whose file system is
// gone.
//
// main() parses the command line, checks the two folders exactly as the
// desktop program does before a start (or the image and the destination of
// a carve), and hands them to the job runner (or the carve runner).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/carve_run.h"
#include "cli/repair_run.h"
#include "cli/run_job.h"
#include "cli/stop_signal.h"
#include "platform/command_line.h"
#include "recovery/base/visible_text.h"
#include "recovery/carve/carve_roots.h"
#include "recovery/job/exit_status.h"
#include "recovery/repair/repair_roots.h"

namespace {

constexpr char kDescription[] =
    "Repairs every damaged .FRG fragment file of the SOURCE tree into the "
    "same relative path in DEST and appends the run to DEST/RecoveryLog.txt.\n"
    "Both folders must exist; neither may lie inside the other.  The source "
    "is only read; a repaired copy replaces a copy of an earlier run.\n"
    "With --check, examines SOURCE exactly as a repair would and writes "
    "nothing: the files that are not intact go to standard output.\n"
    "With --carve, SOURCE is a disk image (a file, or a block device) whose "
    "file system is gone: every fragment file found in its bytes goes to "
    "DEST/carved/, every run of frames that follows no file header to "
    "DEST/orphans/, and the run is appended to DEST/CarveLog.txt.  The image "
    "is only read; SOURCE '-' reads it from standard input.  --from and --to "
    "carve a part of it; --resume goes on where a stopped carve stood.  With "
    "--check --carve, lists what a carve would write and writes nothing.";

constexpr char kFooter[] =
    "Examples:\n"
    "  frg-recover /mnt/archive /srv/repaired\n"
    "  frg-recover --check --report /var/log/archive-check.jsonl /mnt/archive\n"
    "  frg-recover --carve /srv/disk.img /srv/carved\n"
    "  frg-recover --check --carve --from 1G --to 2G /dev/sdb\n"
    "\n"
    "Progress goes to standard error: a live line on a terminal, and a\n"
    "summary at the end.  A repair prints its log's path on standard output;\n"
    "a check prints each file that is not intact, then a summary line.\n"
    "--report writes one JSON object per file, per folder not searched and\n"
    "a last summary, as the job goes (see docs/guide.md for the fields); a\n"
    "carve writes one per file found and per stretch it could not read.\n"
    "\n"
    "Exit status:\n"
    "  0    the job ran to its end; every file and folder was taken up\n"
    "       (a check: and every file is intact)\n"
    "  1    the job was stopped by Ctrl-C (SIGINT) or SIGTERM\n"
    "  2    the folders (a carve: the image or the destination) were\n"
    "       refused, the job could not start, or the command line was not\n"
    "       understood\n"
    "  3    the job ran to its end, but a file could not be recovered or\n"
    "       read, a folder could not be searched, or the log or the report\n"
    "       could not be written (a carve: a part of the image could not be\n"
    "       read, a file could not be written, or a file header was passed\n"
    "       over inside 64 files in hand)\n"
    "  4    a check found damaged files (and nothing of status 3); a\n"
    "       check of a carve found files to carve\n"
    "\n"
    "A folder whose name begins with '-' is given after '--'.";

// A command line that names the wrong folders for its mode.
int Misuse(const std::string& message) {
  std::fprintf(stderr, "%s\nRun with --help for more information.\n",
               frg::VisibleText(message).c_str());
  return frg::kExitRefused;
}

// The number of an OFFSET, before its unit, as CLI::AsSizeValue splits
// them ("500" of " 500G ").
std::string NumberBeforeUnit(const std::string& input) {
  size_t end = input.find_last_not_of(" \t");
  end = end == std::string::npos ? 0 : end + 1;
  while (end > 0 && std::isalpha(static_cast<unsigned char>(input[end - 1])))
    --end;
  const size_t start = std::min(end, input.find_first_not_of(" \t"));
  return input.substr(start, end - start);
}

// Why an OFFSET's number is none that an offset can be; "" when it can.
// The conversion would take one past 64 bits for the largest offset, and
// wrap a negative one round to a huge one.
std::string OffsetOutOfRange(const std::string& input) {
  const std::string number = NumberBeforeUnit(input);
  if (!number.empty() && number[0] == '-')
    return input + " is negative: an offset counts bytes from 0";
  errno = 0;
  (void)std::strtoull(number.c_str(), nullptr, 0);
  if (errno == ERANGE)
    return input + " is too large a number: an offset is at most " +
           std::to_string(UINT64_MAX);
  return "";
}

// --from and --to: a number of bytes with an optional unit, as
// CLI::AsSizeValue reads it, and refused by name where it is none that an
// offset can be.
CLI::Validator OffsetValue() {
  CLI::AsSizeValue size(false);
  return CLI::Validator(
      [size](std::string& input) mutable -> std::string {
        const std::string why = OffsetOutOfRange(input);
        return why.empty() ? size(input) : why;
      },
      "OFFSET");
}

// The first argument before "--" that looks like an option but names none
// of `app`'s ("-src" for a folder typed without its path, say); "" when
// there is none.  Named before anything else is judged, so that a mistyped
// option is told as such rather than as a folder that is missing.
std::string UnknownOption(const CLI::App& app,
                          const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "-h" || name == "--help") continue;
    if (app.get_option_no_throw(name) == nullptr) return name;
  }
  return "";
}

int Run(int argc, char** argv) {
  std::string source, dest, report;
  bool check = false, carve = false, resume = false, no_flush = false;
  uint64_t from = 0, to = UINT64_MAX;
  int threads = 0;
  CLI::App app(kDescription, "frg-recover");
  app.add_option("SOURCE", source,
                 "Existing folder tree to repair (with --carve: the disk "
                 "image)")
      ->required();
  CLI::Option* dest_option = app.add_option(
      "DEST", dest,
      "Existing folder that receives the repaired files and the log");
  app.add_flag("--check", check,
               "Examine SOURCE as a repair would, write nothing");
  app.add_flag("--carve", carve,
               "Carve fragment files out of the disk image SOURCE (a file or "
               "a block device) into DEST");
  CLI::Option* report_option =
      app.add_option("--report", report,
                     "Write a JSON Lines report of every file to FILE")
          ->option_text("FILE");
  CLI::Option* from_option =
      app.add_option("--from", from,
                     "With --carve: look for files and orphan runs that "
                     "start at OFFSET or after (K, M, G, T: 1024)")
          ->transform(OffsetValue())
          ->option_text("OFFSET");
  CLI::Option* to_option =
      app.add_option("--to", to,
                     "With --carve: ... that start before OFFSET; a file that "
                     "starts before it is followed to its end")
          ->transform(OffsetValue())
          ->option_text("OFFSET");
  app.add_flag("--resume", resume,
               "With --carve: go on where the stopped carve of the same "
               "image into DEST stood");
  app.add_flag("--no-flush", no_flush,
               "Do not wait for the disk before saying that files were "
               "written: for a scratch DEST (a RAM disk, a throw-away "
               "folder); a power cut or a crash soon after the end may then "
               "lose files that the log calls written");
  app.add_option("--threads", threads,
                 "Work on N threads (1 or 2); without it, a second where a "
                 "processor is free as the job begins.  The files, the log "
                 "and the report are the same either way")
      ->check(CLI::Range(1, 2))
      ->option_text("N");
  app.set_version_flag("--version", FRG_VERSION);
  app.footer(kFooter);
  // The arguments as the engine's text (UTF-8 on Windows, where argv is
  // in the ANSI code page and would lose names outside it).
  const std::vector<std::string> args = plat::CommandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  if (const std::string unknown = UnknownOption(app, args); !unknown.empty())
    return Misuse("frg-recover: unknown option " + unknown);
  // "--report=" would take the next argument for the file.
  const auto options_end = std::find(args.begin(), args.end(), "--");
  if (std::find(args.begin(), options_end, "--report=") != options_end)
    return Misuse("frg-recover: --report names no file");
  try {
    app.parse(int(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a command line that was not
    // understood is a usage error like a refused folder.
    return app.exit(e) == 0 ? 0 : frg::kExitRefused;
  }

  // A report asked for without a name (an unset variable in a script) is
  // refused, not taken as no report.
  if (report_option->count() > 0 && report.empty())
    return Misuse("frg-recover: --report names no file");
  const bool ranged = from_option->count() > 0 || to_option->count() > 0;
  // A check takes no DEST; every other job needs one.
  auto DestMisuse = [&]() -> const char* {
    if (check && dest_option->count() > 0)
      return "DEST is not taken with --check";
    if (!check && dest_option->count() == 0) return "DEST is required";
    return nullptr;
  };
  if (!carve && (ranged || resume))
    return Misuse("--from, --to and --resume go with --carve");
  if (carve) {
    if (resume && (ranged || check))
      return Misuse(
          "--resume takes the range of the stopped carve, and "
          "writes files");
    if (resume && source == "-")
      return Misuse(
          "--resume needs an image that can be read again, not "
          "standard input");
    // Without --to the range runs to the image's end, whatever FROM is.
    if (to_option->count() > 0 && from >= to)
      return Misuse("--from must lie before --to");
    if (const char* misuse = DestMisuse()) return Misuse(misuse);
    const frg::CarveRoots roots = check ? frg::CheckCarveImage(source)
                                        : frg::CheckCarveRoots(source, dest);
    if (!roots.ok) return frg::cli::PrintRefusal(roots.refusal);
    return frg::cli::RunCarve(
        roots, {check, from, to, resume, report, !no_flush, threads});
  }
  if (const char* misuse = DestMisuse()) return Misuse(misuse);
  const frg::RepairRoots roots = check ? frg::CheckSourceRoot(source)
                                       : frg::CheckRepairRoots(source, dest);
  if (!roots.ok) return frg::cli::PrintRefusal(roots.refusal);
  return frg::cli::RunRepair(roots, check, report, !no_flush, threads);
}

}  // namespace

int main(int argc, char** argv) {
  frg::cli::IgnoreBrokenPipe();
  // Nothing is expected to escape; a lack of memory before the job runs,
  // for one, still ends with a message and the status of a job that could
  // not start.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "frg-recover: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "frg-recover: unexpected failure\n");
  }
  return frg::kExitRefused;
}
