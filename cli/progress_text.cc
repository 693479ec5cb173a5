// The status and summary texts of frg-recover.
#include "cli/progress_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "recovery/base/visible_text.h"
#include "recovery/job/failure_text.h"

namespace frg::cli {

// Turns counters, byte totals, seconds and error codes into the short texts of the status line and
// the closing summary. The formatters keep no state; only the meter remembers anything, a short
// window of timed byte totals that Add fills and BytesPerSecond reads. The summary helpers return
// lines that already end in a newline, some of them an empty string when there is nothing to tell,
// so a caller simply joins them.
constexpr int kBarWidth = 30;

std::string ProgressBar(int percent) {
  // Truncates, so the last cell fills only at 100: 31 gives 930 / 100 = 9 cells and 99 gives 29. A
  // percent outside 0..100 would make one of the two counts below negative, and huge once cast to
  // size_t.
  const int filled = percent * kBarWidth / 100;
  std::string bar = "[";
  bar.append(size_t(filled), '#').append(size_t(kBarWidth - filled), '.');
  bar += ']';
  return bar;
}

std::string PercentField(int percent) {
  std::string digits = std::to_string(percent) + "%";
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, ' ') + digits;
}

int ProgressPercent(int32_t found, int32_t processed) {
  if (found <= 0) return 0;
  const int64_t percent = int64_t{processed} * 100 / int64_t{found};
  return int(std::clamp<int64_t>(percent, 0, 100));
}

std::string ByteText(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B",   "KiB", "MiB",
                                           "GiB", "TiB", "PiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = double(bytes);
  size_t unit = 0;
  // Stops at the last unit, so the largest 64-bit count still prints, as 16384 PiB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value,
                kUnits[unit]);
  return text;
}

std::string DurationText(double seconds) {
  // Rounded before it is split, so 59.6 seconds become 1:00 and not 0:60.
  const auto whole = static_cast<uint64_t>(std::llround(seconds));
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60),
                  static_cast<unsigned long long>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu",
                  static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  return text;
}

void RateMeter::Add(double seconds, uint64_t bytes) {
  samples_.emplace_back(seconds, bytes);
  // The last five seconds tell the rate.
  while (samples_.size() > 2 && samples_.front().first < seconds - 5)
    samples_.pop_front();
}

double RateMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return 0;
  const auto& [t0, b0] = samples_.front();
  const auto& [t1, b1] = samples_.back();
  // A span under a second gives too jumpy a rate, and a total that went down would wrap in the
  // unsigned subtraction.
  if (t1 - t0 < 1 || b1 < b0) return 0;
  return double(b1 - b0) / (t1 - t0);
}

std::string PartialsLine(int32_t removed, const char* what) {
  if (removed <= 0) return "";
  return "  " + std::to_string(removed) + " " + what +
         " left by an earlier run that did not end were removed\n";
}

std::string ErrorCountLines(const std::map<int, int32_t>& errors) {
  std::string text;
  for (const auto& [code, times] : errors)
    text += "  error " + FailureCodeAndText(code) + " (" +
            std::to_string(times) + (times == 1 ? " time" : " times") + ")\n";
  return text;
}

std::string LogStateLine(const std::string& log_path, bool opened, bool written,
                         int error) {
  const std::string log = VisibleText(log_path);
  // Tested first: `opened` and `error` matter only for a log that is not whole.
  if (written) return "  log: " + log + "\n";
  if (!opened)
    return "  log: not written, " + log + " could not be opened (" +
           FailureCodeAndText(error) + ")\n";
  return "  log: " + log + " is incomplete, a line could not be written (" +
         FailureCodeAndText(error) + ")\n";
}

std::string OutcomeLines(const JobOutcome& outcome,
                         const std::string& log_path) {
  return ErrorCountLines(outcome.errors) +
         LogStateLine(log_path, outcome.log_opened, outcome.log_written,
                      outcome.log_error);
}

}  // namespace frg::cli
