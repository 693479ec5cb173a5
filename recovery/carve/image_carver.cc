// ImageCarver: the drive of the reads into the scan, and of the scan's
// runs into their files.
#include "recovery/carve/image_carver.h"

#include <cstring>
#include <optional>
#include <utility>

namespace frg {

namespace {

// Room in front of each read for the bytes that wait from the one before
// (fewer than a window), so that every read lands on an aligned address.
constexpr size_t kTailRoom = 64;
static_assert(kTailRoom >= kCarveWindow - 1);

}  // namespace

ImageCarver::ImageCarver(plat::File& image, uint64_t image_size,
                         std::string dest_root, const CarveBuffers& buffers,
                         const CarveControl& control, CarveReporter& reporter)
    : image_size_(image_size),
      control_(control),
      reporter_(reporter),
      read_into_(buffers.read_area + kTailRoom),
      scan_(image_size, *this, control.from),
      image_reader_(image, *control.io, image_size, control.from, read_into_,
                    std::min(kCarveReadSize, buffers.read_size - kTailRoom)),
      stream_reader_(image, *control.io, control.from, read_into_,
                     buffers.read_size - kTailRoom, control.wake),
      files_(image, control.stream ? &stream_reader_ : nullptr,
             std::move(dest_root), buffers.copy_area, buffers.copy_size,
             *control.io, control.audit, control.batch) {
  scan_.StartNoneFrom(control.to);
  clean_point_ = std::min(control.from, image_size);
}

ImageCarver::~ImageCarver() = default;

CarveOutcome ImageCarver::Run() {
  outcome_.image_size = image_size_;
  // The second half is handed the first half's destination when they
  // meet, and writes nothing before.
  if (const int error = second_ ? 0 : files_.OpenDestination()) {
    outcome_.dest_error = error;
    return outcome_;
  }
  if (control_.stream)
    ReadStream();
  else
    ReadImage();
  // A half's share: its owner makes the whole of the two.
  if (dropped_ || met_) return outcome_;
  // (The scan stands past the end only where a stream ended before the
  // range began.)
  const bool at_end = scan_.position() >= image_size_;
  if (at_end) scan_.Finish();
  outcome_.completed = (at_end || RangeDone()) && !stop_heard_;
  ReportUnreadable();
  outcome_.image_size = image_size_;  // a stream's, now known
  outcome_.bytes_scanned =
      std::min(scan_.position(), image_size_) - read_start();
  outcome_.resume_from = clean_point_;
  if (control_.stream) outcome_.bytes_read = stream_reader_.bytes_read();
  return outcome_;
}

// The range is done once every offset of it was examined and the runs
// that started there have ended.
bool ImageCarver::RangeDone() const {
  return scan_.position() >= control_.to && scan_.runs_in_hand() == 0;
}

// A request to drop the runs in hand ends the carve at once; a request to
// stop starts no new run and ends it once the runs in hand have ended.
bool ImageCarver::StopHeard() {
  const bool abandon = control_.abandon != nullptr && control_.abandon->load();
  const bool stop = control_.stop != nullptr && control_.stop->load() > 0;
  // The second half waits for the first half's word, which hears the same.
  if (recording_) return abandon || stop;
  // The first half goes on alone: what a stop leaves must be what one
  // thread leaves, and resumed from where it says.
  if (at_grid_ && !second_ && (abandon || stop)) {
    meet_->DecideAlone();
    at_grid_ = false;
  }
  if (abandon) {
    stop_heard_ = true;
    scan_.Abandon();
    return true;
  }
  if (control_.stop == nullptr || control_.stop->load() <= 0) return false;
  stop_heard_ = true;
  scan_.StopStarting();
  return scan_.runs_in_hand() == 0;
}

// A carve may go on from where the scan stands when nothing is in hand and
// runs could start there: it leaves from there what a whole carve leaves.
void ImageCarver::NoteWhereItStands() {
  if (scan_.runs_in_hand() == 0 && scan_.starting())
    clean_point_ = scan_.position();
  if (control_.scanned == nullptr) return;
  const uint64_t scanned = scan_.position() - read_start();
  if (meet_ == nullptr) {
    control_.scanned->store(scanned);
    return;
  }
  // Two halves count: the count never goes back.
  const uint64_t both =
      meet_->verdict() == HalvesMeet::Verdict::kAlone && !second_
          ? scanned
          : meet_->Progress(second_, scanned);
  uint64_t told = control_.scanned->load();
  while (told < both && !control_.scanned->compare_exchange_weak(told, both)) {
  }
}

// ---------------------------------------------------------------------------
// An image that may be read anywhere

// The requests are heard between reads; a read that failed is read again
// to its end first.
void ImageCarver::ReadImage() {
  for (;;) {
    while (scan_.position() < image_size_ && !RangeDone() && !StopHeard() &&
           !Paused()) {
      do {
        Take(image_reader_.Next());
      } while (image_reader_.Retrying() && !met_);
    }
    // The second half, done with what it may do before the halves meet.
    if (!recording_ || !AwaitMeet()) return;
  }
}

// Bytes read are scanned behind those that wait (a whole read first
// reports the unreadable bytes before it).  The positions just before a
// hole are judged with the zeros at its start, and the rest of the hole
// begins nothing.  Before a stretch that cannot be read, the scan ends
// what it holds, and goes on behind it.
void ImageCarver::Take(const ImagePiece& piece) {
  const uint64_t end = piece.offset + piece.length;
  switch (piece.kind) {
    case ImagePiece::Kind::kBytes:
      if (piece.whole) ReportUnreadable();
      ScanRead(piece, piece.length, piece.last);
      return;
    case ImagePiece::Kind::kHole:
      std::memset(read_into_, 0, kCarveWindow);
      ScanRead(piece, kCarveWindow, piece.offset + kCarveWindow == image_size_);
      if (met_) return;
      scan_.SkipZeros(end);
      break;
    case ImagePiece::Kind::kUnreadable:
      ScanRead(piece, 0, true);
      if (met_) return;
      scan_.SkipUnreadable(end);
      NoteUnreadable(piece.offset, end, piece.error);
      break;
  }
  held_ = 0;
  NoteWhereItStands();
}

// Scans the bytes that wait and the `count` bytes of `piece` read behind
// them, and keeps those whose positions wait for the next read.
void ImageCarver::ScanRead(const ImagePiece& piece, uint64_t count, bool last) {
  uint8_t* start = read_into_ - held_;
  const size_t size = held_ + size_t(count);
  const uint64_t base = scan_.position();
  if (at_grid_ && !ScanToGridPoints(start, base, size)) return;
  const size_t done = size_t(scan_.position() - base);
  scan_.Scan(start + done, size - done, last);
  const size_t left = size_t(piece.offset + count - scan_.position());
  std::memmove(read_into_ - left, start + size - left, left);
  held_ = left;
  NoteWhereItStands();
}

void ImageCarver::NoteUnreadable(uint64_t from, uint64_t to, int error) {
  if (recording_) {
    held_unreadable_ = true;
    return Hold({HeldEvent::Kind::kUnreadable, {}, {}, from, to, error});
  }
  outcome_.bytes_unreadable += to - from;
  if (unreadable_to_ > unreadable_from_ &&
      (unreadable_to_ != from || unreadable_error_ != error))
    ReportUnreadable();
  if (unreadable_to_ <= unreadable_from_) {
    unreadable_from_ = from;
    unreadable_error_ = error;
  }
  unreadable_to_ = to;
}

void ImageCarver::ReportUnreadable() {
  if (recording_) {
    if (held_unreadable_) Hold({HeldEvent::Kind::kTold, {}});
    held_unreadable_ = false;
    return;
  }
  if (unreadable_to_ <= unreadable_from_) return;
  reporter_.Unreadable(unreadable_from_, unreadable_to_ - unreadable_from_,
                       unreadable_error_);
  unreadable_from_ = unreadable_to_ = 0;
}

// ---------------------------------------------------------------------------
// A stream: one forward pass, the bytes of the runs written as they pass

void ImageCarver::ReadStream() {
  bool ended = false;
  while (!ended && !RangeDone() && !StopHeard()) {
    const StreamFill fill = stream_reader_.Fill();
    if (control_.read != nullptr)
      control_.read->store(stream_reader_.bytes_read());
    if (fill.failed) reporter_.Unreadable(fill.failed_at, 0, fill.error);
    ended = fill.ended;
    if (fill.ready) ScanStream(ended);
  }
}

// Scans the held bytes up to kStreamLag before their end (all of them once
// the stream ended, with its size now known), writes what the runs in hand
// hold of them, and lets go of the bytes that are scanned.
void ImageCarver::ScanStream(bool ended) {
  const size_t held = stream_reader_.held();
  if (ended) {
    image_size_ = stream_reader_.start() + held;
    scan_.SetImageSize(image_size_);
    // The stream ended before the range began: none of it could be read.
    if (image_size_ < control_.from) reporter_.Unreadable(image_size_, 0, 0);
  }
  scan_.Scan(stream_reader_.data(), ended ? held : held - kStreamLag, ended);
  files_.WriteUpTo(scan_.position());
  if (ended) {
    scan_.Finish();
  } else {
    stream_reader_.PassTo(scan_.position());
  }
  NoteWhereItStands();
}

// ---------------------------------------------------------------------------
// Runs become files

void ImageCarver::RunStarted(const CarveRun& run) {
  if (recording_) return Hold({HeldEvent::Kind::kStarted, run});
  files_.Start(run);
}

void ImageCarver::RunGrew(const CarveRun& run) {
  if (!recording_) files_.Grow(run);
}

void ImageCarver::RunEnded(const CarveRun& run, RunEnd why) {
  if (recording_) return Hold({HeldEvent::Kind::kEnded, run, why});
  const std::optional<CarvedFile> file = files_.End(run, why);
  if (!file) return;
  if (!file->written)
    ++outcome_.failed;
  else
    ++(file->kind == CarveKind::kCarved ? outcome_.carved : outcome_.orphans);
  reporter_.FileCarved(*file);
}

void ImageCarver::HeaderPassedOver(uint64_t offset) {
  if (recording_) return Hold({HeldEvent::Kind::kPassedOver, {}, {}, offset});
  ++outcome_.passed_over;
  reporter_.HeaderPassedOver(offset);
}

// ---------------------------------------------------------------------------
// Two halves (halves_meet.h)

void ImageCarver::TakeFirstHalf(HalvesMeet* meet) {
  meet_ = meet;
  at_grid_ = true;
  next_point_ = meet->GridPointFrom(meet->middle());
}

void ImageCarver::TakeSecondHalf(HalvesMeet* meet) {
  meet_ = meet;
  second_ = at_grid_ = recording_ = true;
  next_point_ = meet->GridPointFrom(meet->middle());
}

// Scans the bytes in hand (`size` of them from `start`, the image's from
// `base` on) up to each grid point whose window they hold, and looks at
// the point there.  False when the halves met at one: the first half ends
// there, and the bytes behind it are the second half's.
bool ImageCarver::ScanToGridPoints(const uint8_t* start, uint64_t base,
                                   size_t size) {
  if (next_point_ < scan_.position())
    next_point_ = meet_->GridPointFrom(scan_.position());
  while (at_grid_ && next_point_ + (kCarveWindow - 1) <= base + size) {
    const uint64_t point = next_point_;
    const uint64_t at = scan_.position();
    if (point > at)
      scan_.Scan(start + (at - base), size_t(point + (kCarveWindow - 1) - at),
                 false);
    next_point_ = point + meet_->grid();
    if (scan_.position() != point) continue;
    AtGridPoint(point);
    if (met_) return false;
  }
  return true;
}

// The second half notes whether it stands quiet; the first half, where it
// stands quiet itself, meets the second there, or goes on alone once the
// second has noted no more.
void ImageCarver::AtGridPoint(uint64_t point) {
  if (second_) return meet_->SecondAt(point, Quiet());
  bool passed = false;
  const bool second_quiet = meet_->SecondQuietAt(point, &passed);
  if (second_quiet && Quiet()) {
    // The count of bytes examined stands at the meeting point before the
    // second half counts on from it.
    NoteWhereItStands();
    met_ = meet_->DecideMet(point, files_.HandOverDestination());
  } else if (passed) {
    meet_->DecideAlone();
    at_grid_ = false;
  }
}

// Quiet: from here the scan and what it tells go on as those of any carve
// quiet here.
bool ImageCarver::Quiet() const {
  const bool unreadable_waits =
      recording_ ? held_unreadable_ : unreadable_to_ > unreadable_from_;
  return scan_.Quiet() && scan_.starting() && !unreadable_waits;
}

// The first half ends where the halves met; the second half, holding its
// findings, stops to wait when it holds all it may, and once the first
// half has decided.
bool ImageCarver::Paused() const {
  if (met_) return true;
  return recording_ && (held_events_.size() >= control_.most_held ||
                        meet_->verdict() != HalvesMeet::Verdict::kOpen);
}

// Waits for the first half's decision.  Met: the findings from the
// meeting point on are told and written as one thread would have, and the
// second half goes on as the carve's tail (true).  Alone: they go.
bool ImageCarver::AwaitMeet() {
  if (meet_->WaitForVerdict() != HalvesMeet::Verdict::kMet) {
    dropped_ = true;
    held_events_.clear();
    return false;
  }
  at_grid_ = false;
  files_.TakeDestination(meet_->TakeDestination());
  const uint64_t point = meet_->met_at();
  clean_point_ = std::max(clean_point_, point);
  Replay(point);
  NoteWhereItStands();
  return true;
}

void ImageCarver::Hold(const HeldEvent& event) {
  held_events_.push_back(event);
}

// What the second half found from `from` on, told as it was found.  It
// stood quiet at `from`: every run that began before it had ended.
void ImageCarver::Replay(uint64_t from) {
  recording_ = false;
  const std::vector<HeldEvent> events = std::move(held_events_);
  held_events_.clear();
  held_unreadable_ = false;
  for (const HeldEvent& event : events) {
    switch (event.kind) {
      case HeldEvent::Kind::kStarted:
        if (event.run.offset >= from) RunStarted(event.run);
        break;
      case HeldEvent::Kind::kEnded:
        if (event.run.offset >= from) RunEnded(event.run, event.why);
        break;
      case HeldEvent::Kind::kPassedOver:
        if (event.from >= from) HeaderPassedOver(event.from);
        break;
      case HeldEvent::Kind::kUnreadable:
        if (event.from >= from)
          NoteUnreadable(event.from, event.to, event.error);
        break;
      case HeldEvent::Kind::kTold:
        ReportUnreadable();
        break;
    }
  }
}

}  // namespace frg
