// CarveJob: the carve's own operations, the carve on the worker thread,
// and the log's lines about it.
#include "recovery/carve/carve_job.h"

#include <algorithm>
#include <new>

#include "platform/system_error.h"
#include "recovery/job/destination_names.h"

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

}  // namespace

std::string OffsetText(uint64_t offset) { return "0x" + OffsetDigits(offset); }

// ---------------------------------------------------------------------------
// The job's own operations

CarveJob::CarveJob(FileIo& io)
    : Job(kCarveKind, io),
      buffer_(new uint8_t[kCarveReadArea + kCarveCopyBufferSize]) {}

CarveJob::~CarveJob() {
  // The owner awaits a started job before destroying it; waiting here as
  // well keeps the thread from outliving the fields it uses.
  WaitFor();
}

void CarveJob::SetJob(const std::string& image, const std::string& dest_root) {
  image_path_ = image;
  SetDestination(dest_root);
}

void CarveJob::SetRange(uint64_t from, uint64_t to, bool resumed) {
  from_ = from;
  to_ = to;
  resumed_ = resumed;
  found_bytes().store(RangeSize());
}

void CarveJob::AddReporter(CarveReporter* reporter) {
  reporters_.push_back(reporter);
}

int CarveJob::OpenImage() {
  if (IsStream()) {
    // A stream: its size is known at its end; it has no identity.
    image_size_ = UINT64_MAX;
    return image_.OpenStandardInput();
  }
  if (const int error = image_.OpenImage(image_path_)) return error;
  if (const int error = image_.Size(&image_size_)) return error;
  if (plat::FileId id; image_.Identity(&id) == 0)
    image_identity_ = std::to_string(id.volume) + ":" + std::to_string(id.file);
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
      kImageIdentityLine + image_identity_};
  if (from_ != 0 || to_ != UINT64_MAX)
    lines.push_back(
        kRangeLine + OffsetText(from_) + " to " +
        (to_ == UINT64_MAX ? std::string("the end") : OffsetText(to_)));
  if (resumed_) lines.push_back(kResumedLine + OffsetText(from_));
  lines.push_back("Destination path: " + DestRoot());
  return lines;
}

CarveJobOutcome CarveJob::GetOutcome() const {
  // The carver's outcome, over the life's part.
  CarveJobOutcome outcome = counts_;
  static_cast<JobOutcome&>(outcome) = GetJobOutcome();
  return outcome;
}

// ---------------------------------------------------------------------------
// The carve on the worker thread

void CarveJob::Execute() {
  WriteLogLine("  Scanning the image for fragment files ...");
  // The job's own log or report, however it came to be the image (a name
  // made after the checks), is never read as one.
  plat::FileId id;
  if (image_.Identity(&id) == 0 && IsOwnFile(id)) {
    CountLoss();
    CountError(plat::kErrorInUse);
    WriteLogLine("    Error(" + std::to_string(plat::kErrorInUse) +
                 ") open image " + image_path_ + " - NOT CARVED");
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
  try {
    ImageCarver carver(image_, image_size_, DestRoot(), buffers, control,
                       *this);
    counts_.carve = carver.Run();
    image_size_ = carver.image_size();
  } catch (const std::bad_alloc&) {
    counts_.no_memory = true;
    CountLoss();
    WriteLogLine("    Error(No memory) for operation - CARVE ENDED");
  }
  const CarveOutcome& carve = counts_.carve;
  if (carve.dest_error != 0) {
    CountLoss();
    WriteLogLine("    Error(" + std::to_string(carve.dest_error) +
                 ") open destination " + DestRoot() + " - NOT CARVED");
  }
  WriteLogLine("  Found " + std::to_string(carve.carved) +
               " carved files and " + std::to_string(carve.orphans) +
               " orphan runs in " + std::to_string(carve.bytes_scanned) +
               " of " + std::to_string(RangeSize()) + " bytes");
  if (carve.completed && !counts_.no_memory) {
    SetCompleted();
    WriteLogLine("Carve completed");
  } else if (carve.dest_error == 0) {
    WriteLogLine(kStoppedLine + OffsetText(carve.resume_from));
  }
}

void CarveJob::FileCarved(const CarvedFile& file) {
  if (file.written) {
    (file.kind == CarveKind::kCarved ? carved_ : orphans_).fetch_add(1);
    if (CheckOnly()) CountDamage();  // an audit found a file to carve
  } else {
    CountLoss();
    if (file.has_error) CountError(file.error);
  }
  WriteLogLine("    " + file.message);
  for (CarveReporter* reporter : reporters_) reporter->FileCarved(file);
}

void CarveJob::Unreadable(uint64_t offset, uint64_t length, int error) {
  CountLoss();
  CountError(error);
  WriteLogLine("    Error(" + std::to_string(error) + ") read image at " +
               OffsetText(offset) + ", " + std::to_string(length) +
               " bytes - SKIPPED");
  for (CarveReporter* reporter : reporters_)
    reporter->Unreadable(offset, length, error);
}

void CarveJob::HeaderPassedOver(uint64_t offset) {
  CountLoss();
  WriteLogLine("    File header at " + OffsetText(offset) + " inside " +
               std::to_string(kMaxRunsInHand) + " files in hand - NOT CARVED");
  for (CarveReporter* reporter : reporters_) reporter->HeaderPassedOver(offset);
}

}  // namespace frg
