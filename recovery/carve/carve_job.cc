// CarveJob: the carve's own operations, the carve on the worker thread,
// and the log's lines about it.
#include "recovery/carve/carve_job.h"

#include <new>

#include "platform/system_error.h"
#include "recovery/job/destination_names.h"

namespace frg {

namespace {

// The read area: a whole read and the bytes that wait in front of it.
constexpr size_t kCarveReadArea = kCarveReadSize + size_t{64} * 1024;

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

void CarveJob::AddReporter(CarveReporter* reporter) {
  reporters_.push_back(reporter);
}

int CarveJob::OpenImage() {
  if (const int error = image_.OpenImage(image_path_)) return error;
  if (const int error = image_.Size(&image_size_)) return error;
  found_bytes().store(image_size_);
  return 0;
}

std::vector<std::string> CarveJob::OpeningLines() const {
  return {
      "Image: " + image_path_ + " (" + std::to_string(image_size_) + " bytes)",
      "Destination path: " + DestRoot()};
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
  const CarveControl control{&io(), StopRequest(), AbandonRequest(),
                             &taken_up_bytes()};
  try {
    ImageCarver carver(image_, image_size_, DestRoot(), buffers, control,
                       *this);
    counts_.carve = carver.Run();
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
               " of " + std::to_string(image_size_) + " bytes");
  if (carve.completed && !counts_.no_memory) {
    SetCompleted();
    WriteLogLine("Carve completed");
  }
}

void CarveJob::FileCarved(const CarvedFile& file) {
  if (file.written) {
    (file.kind == CarveKind::kCarved ? carved_ : orphans_).fetch_add(1);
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
