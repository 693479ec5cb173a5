// The last carve of a CarveLog.txt: its block found from the log's end
// backwards, then read forward a line at a time.
#include "recovery/carve/carve_log_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/file.h"
#include "platform/system_error.h"
#include "recovery/carve/carve_job.h"
#include "recovery/carve/run_files.h"

namespace frg {

namespace {

constexpr std::string_view kStartWords = "  Starting Carve";
// "17.12 10:00:00": the day, the month and the time of a start line.
constexpr std::string_view kStampShape = "##.## ##?##?##";
// A start line with its CR.
constexpr size_t kStartLineRoom = kStampShape.size() + kStartWords.size() + 1;

std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The log's lines from its end backwards, a chunk read at a time.
class LinesBackwards {
 public:
  LinesBackwards(LogBytes& log, const LogReading& reading)
      : log_(log), chunk_(std::max<size_t>(reading.chunk, 1)) {
    buffer_.resize(std::max(chunk_, kStartLineRoom));
  }

  // Stands at `end`, where a line begins (or the log ends).
  void StandAt(uint64_t end) {
    next_end_ = end;
    more_ = end > 0;
    if (more_ && ByteAt(end - 1) == '\n') next_end_ = end - 1;
  }

  // The line before where it stands, [*begin, *end) without its line
  // end; then stands at its beginning.  False at the log's start or when
  // the log could not be read (failed()).
  bool Previous(uint64_t* begin, uint64_t* end) {
    if (!more_ || failed_) return false;
    const int64_t newline = LastNewlineBefore(next_end_);
    if (failed_) return false;
    *end = next_end_;
    *begin = uint64_t(newline + 1);
    more_ = newline >= 0;
    if (more_) next_end_ = uint64_t(newline);
    return true;
  }

  // The bytes [begin, end) (at most a start line's), which lie in what was
  // read last when they are a line that Previous just gave.
  std::string_view Bytes(uint64_t begin, uint64_t end) {
    if (begin < start_ || end > start_ + held_) {
      Fill(begin, end);
      if (failed_) return {};
    }
    return {buffer_.data() + (begin - start_), size_t(end - begin)};
  }

  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  char ByteAt(uint64_t offset) {
    const std::string_view byte = Bytes(offset, offset + 1);
    return byte.empty() ? '\0' : byte[0];
  }

  // Reads [from, to) into the buffer (which it fits).
  void Fill(uint64_t from, uint64_t to) {
    start_ = from;
    held_ = 0;
    const size_t count = size_t(to - from);
    const plat::IoResult got = log_.ReadAt(from, buffer_.data(), count);
    if (got.ok() && uint64_t(got.count) == count) {
      held_ = count;
    } else {
      failed_ = true;
      error_ = got.error;
    }
  }

  // Where the last '\n' before `before` lies; -1 when none does.
  int64_t LastNewlineBefore(uint64_t before) {
    while (before > 0) {
      if (before <= start_ || before > start_ + held_) {
        Fill(before > chunk_ ? before - chunk_ : 0, before);
        if (failed_) return -1;
      }
      const std::string_view held(buffer_.data(), size_t(before - start_));
      const size_t at = held.rfind('\n');
      if (at != std::string_view::npos) return int64_t(start_ + at);
      before = start_;
    }
    return -1;
  }

  LogBytes& log_;
  const size_t chunk_;
  std::string buffer_;
  uint64_t start_ = 0;  // the log's offset of buffer_[0]
  size_t held_ = 0;     // the bytes of the log that the buffer holds
  uint64_t next_end_ = 0;
  bool more_ = false;
  bool failed_ = false;
  int error_ = 0;
};

// The log's lines [from, to) forward, a chunk read at a time; a line longer
// than the longest taken is passed over whole.
class LinesForward {
 public:
  LinesForward(LogBytes& log, const LogReading& reading, uint64_t from,
               uint64_t to)
      : log_(log),
        chunk_(std::max<size_t>(reading.chunk, 1)),
        longest_(reading.longest_line),
        at_(from),
        to_(to) {}

  // The next line without its line end; false at `to` or when the log could
  // not be read (failed()).
  bool Next(std::string* line) {
    line->clear();
    bool too_long = false;
    bool any = false;
    while (!failed_) {
      if (taken_ == held_.size() && !Fill()) break;
      any = true;
      const std::string_view rest(held_.data() + taken_, held_.size() - taken_);
      const size_t newline = rest.find('\n');
      const std::string_view part = rest.substr(0, newline);
      too_long = too_long || line->size() + part.size() > longest_;
      if (!too_long) line->append(part);
      taken_ += part.size();
      if (newline == std::string_view::npos) continue;
      ++taken_;
      if (!too_long) return true;
      // Passed over: the next line instead.
      line->clear();
      too_long = false;
      any = false;
    }
    return !failed_ && any && !too_long;
  }

  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  bool Fill() {
    if (at_ >= to_) return false;
    const size_t count = size_t(std::min<uint64_t>(chunk_, to_ - at_));
    held_.resize(count);
    taken_ = 0;
    const plat::IoResult got = log_.ReadAt(at_, held_.data(), count);
    if (!got.ok() || uint64_t(got.count) != count) {
      failed_ = true;
      error_ = got.error;
      held_.clear();
      return false;
    }
    at_ += count;
    return true;
  }

  LogBytes& log_;
  const size_t chunk_;
  const size_t longest_;
  uint64_t at_;
  const uint64_t to_;
  std::string held_;
  size_t taken_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// "0x0000000000100000", exactly as the log writes an offset (OffsetText),
// as a number: true when `text` is one, with nothing before or after.
bool ParseOffset(std::string_view text, uint64_t* offset) {
  return StartsWith(text, "0x") && ParseOffsetDigits(text.substr(2), offset);
}

// What one line of a carve's block tells of the carve; a later line of a
// kind overrides an earlier.
void TakeLine(std::string_view line, LastCarve* last) {
  if (StartsWith(line, "Image: ")) {
    last->image = std::string(line.substr(7));
    last->of_stream = last->image == "- (standard input)";
  } else if (StartsWith(line, kImageFingerprintLine)) {
    ImageFingerprint fingerprint;
    const std::string text(line.substr(sizeof kImageFingerprintLine - 1));
    last->fingerprint.reset();
    if (ParseFingerprint(text, &fingerprint)) last->fingerprint = fingerprint;
  } else if (StartsWith(line, kRangeLine)) {
    // "Range: 0x... to 0x..." or "... to the end"; an offset that is
    // not one leaves the whole image.
    const std::string_view range = line.substr(sizeof kRangeLine - 1);
    const size_t to = range.find(" to ");
    if (to != std::string_view::npos) {
      ParseOffset(range.substr(0, to), &last->range_from);
      ParseOffset(range.substr(to + 4), &last->range_to);
    }
  } else if (line == "Carve completed") {
    last->completed = true;
  } else if (StartsWith(line, kStoppedLine)) {
    last->stopped = true;
    last->resume_text = std::string(line.substr(sizeof kStoppedLine - 1));
    last->resume_well_formed =
        ParseOffset(last->resume_text, &last->resume_from);
  }
}

// What the block of the log's lines [from, to) says; not read when the log
// could not be read there, and no carve when its opening lines are not all
// there (*cut then says so).  They are when the block names its image and
// reaches its destination's line, the last of them, with no zero byte on
// the way: a cut leaves zeros where it lost written bytes, and a carve's
// lines hold none (a control byte is written as "\xHH").
CarveLogRecord ReadBlock(LogBytes& log, const LogReading& reading,
                         uint64_t from, uint64_t to, bool* cut) {
  LastCarve last;
  LinesForward lines(log, reading, from, to);
  std::string line;
  bool opened = false;  // the destination's line was met
  bool zeros = false;   // a zero byte before it, or in it
  while (lines.Next(&line)) {
    const std::string_view text = WithoutCr(line);
    if (!opened) {
      zeros = zeros || text.find('\0') != std::string_view::npos;
      opened = StartsWith(text, kDestinationLine);
    }
    TakeLine(text, &last);
  }
  if (lines.failed()) return {false, lines.error(), std::nullopt};
  *cut = last.image.empty() || !opened || zeros;
  if (*cut) return {};
  return {true, 0, std::move(last)};
}

}  // namespace

plat::IoResult LogBytesInMemory::ReadAt(uint64_t offset, char* into,
                                        size_t count) {
  if (offset >= bytes_.size()) return {};
  count = std::min<size_t>(count, size_t(bytes_.size() - offset));
  std::memcpy(into, bytes_.data() + offset, count);
  return {int64_t(count), 0};
}

bool IsCarveStartLine(std::string_view line) {
  if (line.size() != kStampShape.size() + kStartWords.size() ||
      line.substr(kStampShape.size()) != kStartWords)
    return false;
  for (size_t i = 0; i < kStampShape.size(); ++i) {
    const char c = line[i];
    const char shape = kStampShape[i];
    if (shape == '#' ? c < '0' || c > '9' : shape != '?' && c != shape)
      return false;
  }
  return true;
}

CarveLogRecord ReadLastCarve(LogBytes& log, const LogReading& reading) {
  LinesBackwards lines(log, reading);
  uint64_t end = log.Size();
  lines.StandAt(end);
  uint64_t begin = 0, line_end = 0;
  while (lines.Previous(&begin, &line_end)) {
    // Only a line of a start line's length (with or without its CR) is
    // looked at.
    const uint64_t length = line_end - begin;
    if (length + 1 < kStartLineRoom || length > kStartLineRoom ||
        !IsCarveStartLine(WithoutCr(lines.Bytes(begin, line_end))))
      continue;
    bool cut = false;
    CarveLogRecord block =
        ReadBlock(log, reading, std::min(line_end + 1, end), end, &cut);
    if (!cut) return block;
    // A carve cut at its start: the block before tells.
    end = begin;
    lines.StandAt(end);
  }
  if (lines.failed()) return {false, lines.error(), std::nullopt};
  return {};
}

namespace {

class LogFileBytes final : public LogBytes {
 public:
  int Open(const std::string& path) {
    if (const int error = file_.OpenRead(path)) return error;
    return file_.Size(&size_);
  }
  uint64_t Size() const override { return size_; }
  plat::IoResult ReadAt(uint64_t offset, char* into, size_t count) override {
    return file_.ReadAt(into, int64_t(count), offset);
  }

 private:
  plat::File file_;
  uint64_t size_ = 0;
};

}  // namespace

CarveLogRecord ReadLastCarve(const std::string& path) {
  LogFileBytes log;
  if (const int error = log.Open(path)) return {false, error, std::nullopt};
  return ReadLastCarve(log);
}

}  // namespace frg
