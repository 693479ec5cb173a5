// CarveJob: the carve's own operations, the carve on the worker thread,
// and the log's lines about it.
#include "recovery/carve/carve_job.h"

#include <algorithm>
#include <new>

#include "platform/system_error.h"
#include "recovery/carve/carve_halves.h"
#include "recovery/carve/carve_names.h"
#include "recovery/job/failure_text.h"

namespace frg {

namespace {

// The read area: a whole read and the bytes that wait in front of it, or
// what a stream's carve holds (the pages of the larger one that a carve of
// a file does not use are never touched).
constexpr size_t kCarveReadArea =
    std::max(kCarveReadSize + size_t{64} * 1024, kStreamReadArea);

// What sets a carve apart in a job's life: its log, and its temporary
// files in the two folders of the carved files.
constexpr SweepPlace kCarveSweep[] = {{kCarvedFolder, false},
                                      {kOrphanFolder, false}};
const JobKind kCarveKind{"Carve", kCarveLogFileName, "partial files",
                         kCarveSweep};
// The most files parked at once, and the most reports held for them.
constexpr size_t kBatchCopies = 32;
constexpr size_t kMostUnsettled = 256;

}  // namespace

std::string OffsetText(uint64_t offset) { return "0x" + OffsetDigits(offset); }

// ---------------------------------------------------------------------------
// The job's own operations

CarveJob::CarveJob(FileIo& io)
    : JobOf(kCarveKind, io),
      buffer_(new uint8_t[kCarveReadArea + kCarveCopyBufferSize]) {}

void CarveJob::SetJob(const std::string& image, const std::string& dest_root) {
  image_path_ = image;
  counts().stream = IsStream();
  SetDestination(dest_root);
}

void CarveJob::SetRange(uint64_t from, uint64_t to, bool resumed) {
  from_ = from;
  to_ = to;
  resumed_ = resumed;
  found_bytes().store(RangeSize());
}

int CarveJob::OpenImage() {
  if (IsStream()) {
    // A stream: its size is known at its end; it has no fingerprint.  A
    // wait for bytes that do not come ends at a stop.
    image_size_ = UINT64_MAX;
    if (const int error = OpenStopWakeup()) return error;
    return image_.OpenStandardInput();
  }
  if (const int error = image_.OpenImage(image_path_)) return error;
  if (const int error = image_.Size(&image_size_)) return error;
  if (!CheckOnly()) fingerprint_ = FingerprintImage(image_, io(), image_size_);
  found_bytes().store(RangeSize());
  return 0;
}

uint64_t CarveJob::RangeEnd() const { return std::min(to_, image_size_); }

uint64_t CarveJob::RangeSize() const {
  if (image_size_ == UINT64_MAX && to_ == UINT64_MAX) return UINT64_MAX;
  return RangeEnd() - std::min(from_, RangeEnd());
}

bool CarveJob::IsStream() const { return image_path_ == kStandardInput; }

std::vector<std::string> CarveJob::OpeningLines() const {
  std::vector<std::string> lines = {
      IsStream() ? std::string("Image: - (standard input)")
                 : "Image: " + image_path_ + " (" +
                       std::to_string(image_size_) + " bytes)",
      kImageFingerprintLine + (fingerprint_ ? FingerprintText(*fingerprint_)
                                            : std::string("none"))};
  if (from_ != 0 || to_ != UINT64_MAX)
    lines.push_back(
        kRangeLine + OffsetText(from_) + " to " +
        (to_ == UINT64_MAX ? std::string("the end") : OffsetText(to_)));
  if (resumed_) lines.push_back(kResumedLine + OffsetText(from_));
  lines.push_back(kDestinationLine + DestRoot());
  return lines;
}

// ---------------------------------------------------------------------------
// The carve on the worker thread

void CarveJob::Execute() {
  WriteLogLine("  Scanning the image for fragment files ...");
  if (const int own = RefuseOwnFile(image_)) {
    LogFailure(own, "open image " + image_path_, kNotCarved);
    return;
  }
  const CarveBuffers buffers{buffer_.get(), kCarveReadArea,
                             buffer_.get() + kCarveReadArea,
                             kCarveCopyBufferSize};
  CarveControl control{&io(), StopRequest(), AbandonRequest(),
                       &taken_up_bytes()};
  control.from = from_;
  control.to = to_;
  control.audit = CheckOnly();
  control.stream = IsStream();
  if (control.stream) {
    control.wake = StopWakeup();
    control.read = &bytes_read_;
  }
  // A second thread where a processor is free to run it.
  if (!control.stream && TakesSecondThread())
    control.middle = MiddleOfRange(from_, to_, image_size_);
  batch_ = std::make_unique<DurableBatch>(
      io(), Flushes(), std::min(kBatchCopies, plat::OpenFilesLeft() / 8));
  control.batch = batch_.get();
  try {
    CarveInHalves carver(image_, image_size_, DestRoot(), buffers, control,
                         *this);
    counts().carve = carver.Run();
    image_size_ = carver.image_size();
    Settle();
  } catch (const std::bad_alloc&) {
    counts().no_memory = true;
    CountLoss();
    WriteLogLine("    " + NoMemoryLine(kCarveEnded));
  }
  Settle();
  CarveOutcome& carve = counts().carve;
  if (!counts().no_memory) {
    carve.carved -= unplaced_.carved;
    carve.orphans -= unplaced_.orphans;
    carve.failed += unplaced_.carved + unplaced_.orphans;
  }
  if (carve.dest_error != 0) {
    CountLoss();
    WriteLogLine("    " + FailureLine(carve.dest_error,
                                      "open destination " + DestRoot(),
                                      kNotCarved));
  }
  // A stream's size is known only once it ended: its bytes are told as
  // those read.
  WriteLogLine("  Found " + std::to_string(carve.carved) +
               " carved files and " + std::to_string(carve.orphans) +
               " orphan runs in " + std::to_string(carve.bytes_scanned) +
               " of " +
               (IsStream() ? std::to_string(carve.bytes_read) +
                                 " bytes read from standard input"
                           : std::to_string(RangeSize()) + " bytes"));
  if (carve.completed && !counts().no_memory) {
    EndCompleted("Carve completed");
  } else if (carve.dest_error == 0) {
    WriteLogLine(IsStream()
                     ? kStreamStoppedLine + OffsetText(carve.resume_from) +
                           " of standard input"
                     : kStoppedLine + OffsetText(carve.resume_from));
  }
}

void CarveJob::FileCarved(const CarvedFile& file) {
  Hold({CarveEvent::Kind::kFile, file});
}

void CarveJob::Unreadable(uint64_t offset, uint64_t length, int error) {
  Hold({CarveEvent::Kind::kUnreadable, {}, offset, length, error});
}

void CarveJob::HeaderPassedOver(uint64_t offset) {
  Hold({CarveEvent::Kind::kPassedOver, {}, offset});
}

void CarveJob::Hold(CarveEvent event) {
  event.parked = event.kind == CarveEvent::Kind::kFile && event.file.parked;
  unsettled_.push_back(std::move(event));
  // Without files waiting every event is told at once; a full half is
  // committed while the next one fills.
  if (batch_->size() == 0 || unsettled_.size() >= kMostUnsettled)
    Settle();
  else if (batch_->Full())
    TellDurable(batch_->Rotate());
}

void CarveJob::Settle() { TellDurable(batch_->Commit()); }

void CarveJob::TellDurable(const std::vector<PlacedCopy>& placed) {
  frg::TellDurable(
      unsettled_, placed, [this](CarveEvent& event, const PlacedCopy* copy) {
        CarvedFile& file = event.file;
        if (copy != nullptr && copy->error != 0) {
          ++(file.kind == CarveKind::kCarved ? unplaced_.carved
                                             : unplaced_.orphans);
          CarvedFileNotPlaced(&file, copy->error, copy->flushing, DestRoot());
        }
        Tell(event);
      });
}

void CarveJob::Tell(const CarveEvent& event) {
  switch (event.kind) {
    case CarveEvent::Kind::kFile:
      return TellFileCarved(event.file);
    case CarveEvent::Kind::kUnreadable:
      return TellUnreadable(event.offset, event.length, event.error);
    case CarveEvent::Kind::kPassedOver:
      return TellHeaderPassedOver(event.offset);
  }
}

void CarveJob::TellFileCarved(const CarvedFile& file) {
  if (file.written) {
    (file.kind == CarveKind::kCarved ? carved_ : orphans_).fetch_add(1);
    if (CheckOnly()) CountDamage();  // an audit found a file to carve
  } else {
    CountLoss();
    if (file.has_error) CountError(file.error);
  }
  WriteLogLine("    " + file.message);
  Report([&](CarveReporter& r) { r.FileCarved(file); });
}

void CarveJob::TellUnreadable(uint64_t offset, uint64_t length, int error) {
  LogFailure(error,
             "read image at " + OffsetText(offset) + ", " +
                 std::to_string(length) + " bytes",
             kSkipped);
  Report([&](CarveReporter& r) { r.Unreadable(offset, length, error); });
}

void CarveJob::TellHeaderPassedOver(uint64_t offset) {
  CountLoss();
  WriteLogLine("    File header at " + OffsetText(offset) + " inside " +
               std::to_string(kMaxRunsInHand) + " files in hand - NOT CARVED");
  Report([&](CarveReporter& r) { r.HeaderPassedOver(offset); });
}

}  // namespace frg
