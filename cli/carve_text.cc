// The status and summary texts of a carve.
#include "cli/carve_text.h"

#include <algorithm>
#include <cstdio>

#include "cli/progress_text.h"
#include "recovery/job/failure_text.h"

namespace frg::cli {

// Builds the texts that tell people how a carve stands and how it ended, from counters and
// outcomes passed in; nothing here prints or keeps state. CarveProgressText serves the live line
// while the job runs. The summary functions read a finished CarveJobOutcome and choose their
// wording by whether it was an audit, a stream or an ordinary image.
int CarvePercent(uint64_t scanned, uint64_t size) {
  // An empty image counts as done, which also avoids dividing by zero.
  if (size == 0) return 100;
  // The product is taken in floating point because scanned * 100 could overflow 64 bits. The cast
  // below drops the fraction: 999 of 1000 gives 99.9 and shows 99. A count beyond the size is held
  // to the size.
  const double percent = double(std::min(scanned, size)) * 100 / double(size);
  return std::clamp(int(percent), 0, 100);
}

// A `size` of UINT64_MAX marks a size not yet known; the text then has no bar and no percentage,
// as there is nothing to measure against.
std::string CarveProgressText(uint64_t scanned, uint64_t size, uint64_t carved,
                              uint64_t orphans) {
  // A stream's size is not known before its end.
  if (size == UINT64_MAX)
    return ByteText(scanned) + " read from the stream, " +
           std::to_string(carved) + " carved, " + std::to_string(orphans) +
           " orphan runs";
  const int percent = CarvePercent(scanned, size);
  return ProgressBar(percent) + " " + PercentField(percent) + "  " +
         ByteText(scanned) + " of " + ByteText(size) + ", " +
         std::to_string(carved) + " carved, " + std::to_string(orphans) +
         " orphan runs";
}

// A stream's size is known only once it ended, and it is never read
// again: its bytes are told as those read, and no resume is offered.
std::string CarveSummaryText(const CarveJobOutcome& outcome, bool stopped) {
  const char* end = outcome.EndWord(stopped);
  // Starting from a std::string makes the + operators join text, which two plain literals could
  // not do.
  return std::string("frg-recover: ") +
         (outcome.check_only ? "found " : "carved ") +
         std::to_string(outcome.carve.carved) + " files and " +
         std::to_string(outcome.carve.orphans) + " orphan runs " +
         (outcome.check_only ? "in " : "from ") +
         (outcome.stream
              ? ByteText(outcome.carve.bytes_read) + " of standard input"
              : ByteText(outcome.carve.image_size)) +
         ", " + end;
}

// Returns indented lines, each added only when it has something to tell, for the caller to print
// as they are.
std::string CarveSummaryDetails(const CarveJobOutcome& outcome,
                                const std::string& log_path) {
  const CarveOutcome& carve = outcome.carve;
  std::string text =
      "  " +
      (outcome.stream
           ? std::to_string(carve.bytes_read) +
                 " bytes read from standard input, " +
                 std::to_string(carve.bytes_scanned) + " examined, "
           : std::to_string(carve.bytes_scanned) + " of " +
                 std::to_string(carve.image_size) + " bytes examined, ") +
      std::to_string(carve.bytes_unreadable) + " unreadable, " +
      std::to_string(carve.failed) + " files not written\n";
  if (carve.passed_over > 0)
    text += "  " + std::to_string(carve.passed_over) +
            " file headers passed over, inside too many files in hand\n";
  text += PartialsLine(outcome.partials_removed, "partial files");
  if (carve.dest_error != 0)
    text += "  destination: could not be opened (" +
            FailureCodeAndText(carve.dest_error) + ")\n";
  if (outcome.no_memory) text += "  memory ran out: the carve ended early\n";
  // A resume is offered only for a carve that ended early, wrote to a destination it could open
  // and read an image that can be read again. A resume_from of 1048576 is shown as
  // 0x0000000000100000.
  if (!outcome.completed && !outcome.check_only && carve.dest_error == 0 &&
      !outcome.stream)
    text += "  frg-recover --carve --resume goes on from " +
            OffsetText(carve.resume_from) + "\n";
  // An audit ends with the error counts alone and leaves `log_path` unused.
  if (outcome.check_only) return text + ErrorCountLines(outcome.errors);
  return text + OutcomeLines(outcome, log_path);
}

// Gives the bytes examined and not the image's size, so an audit of part of an image reports that
// part. The line carries no newline.
std::string CarveCheckSummary(const CarveJobOutcome& outcome) {
  const CarveOutcome& carve = outcome.carve;
  return "check: " + std::to_string(carve.carved) + " carved files and " +
         std::to_string(carve.orphans) + " orphan runs in " +
         std::to_string(carve.bytes_scanned) + " bytes, " +
         std::to_string(carve.bytes_unreadable) + " bytes unreadable, " +
         std::to_string(carve.passed_over) + " file headers passed over";
}

}  // namespace frg::cli
