// CarveJob: the job's life, the owner's operations, the carve on the
// worker thread, and the log's lines about it.
#include "recovery/carve/carve_job.h"

#include <cstdio>
#include <new>

#include "platform/dir_listing.h"
#include "platform/folder.h"
#include "platform/local_time.h"
#include "recovery/carve/carve_roots.h"

namespace frg {

namespace {

// The read area: a whole read and the bytes that wait in front of it.
constexpr size_t kCarveReadArea = kCarveReadSize + size_t{64} * 1024;

}  // namespace

std::string OffsetText(uint64_t offset) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX",
                static_cast<unsigned long long>(offset));
  return text;
}

bool CarveJobOutcome::Clean() const {
  return completed && carve.failed == 0 && carve.bytes_unreadable == 0 &&
         carve.passed_over == 0 && carve.dest_error == 0 && !no_memory &&
         log_written;
}

// ---------------------------------------------------------------------------
// The job's life and the owner's operations

CarveJob::CarveJob(FileIo& io)
    : io_(io),
      buffer_(new uint8_t[kCarveReadArea + kCarveCopyBufferSize]) {}

CarveJob::~CarveJob() {
  // The owner awaits a started job before destroying it; waiting here as
  // well keeps the thread from outliving the fields it uses.
  WaitFor();
}

void CarveJob::SetJob(const std::string& image, const std::string& dest_root) {
  image_path_ = image;
  dest_root_ = dest_root;
}

void CarveJob::AddReporter(CarveReporter* reporter) {
  reporters_.push_back(reporter);
}

int CarveJob::OpenImage() {
  if (const int error = image_.OpenImage(image_path_)) return error;
  return image_.Size(&image_size_);
}

int CarveJob::HoldDestination() { return dest_lock_.Hold(dest_root_); }

int CarveJob::StartCarve() {
  log_name_ = dest_root_ + kCarveLogFileName;
  log_.Open(log_name_);
  WriteLogLine(" ");
  WriteLogLine(
      plat::FormatDayMonthTime(plat::NowLocal(), plat::TimeSeparator()) +
      "  Starting Carve");
  WriteLogLine("Image: " + image_path_ + " (" + std::to_string(image_size_) +
               " bytes)");
  WriteLogLine("Destination path: " + dest_root_);
  // Last: let the worker run.
  return Resume();
}

void CarveJob::RequestStop() { stop_.fetch_add(1); }

void CarveJob::RequestAbandon() {
  abandon_.store(true);
  RequestStop();
}

CarveJobOutcome CarveJob::GetOutcome() const {
  CarveJobOutcome outcome = outcome_;
  outcome.log_opened = log_.IsOpen();
  outcome.log_written = outcome.log_opened && log_.all_written();
  outcome.log_error = log_.error();
  return outcome;
}

// ---------------------------------------------------------------------------
// The carve on the worker thread

void CarveJob::Execute() {
  if (dest_lock_.holding()) RemoveStalePartials();
  WriteLogLine("  Scanning the image for fragment files ...");
  const CarveBuffers buffers{buffer_.get(), kCarveReadArea,
                             buffer_.get() + kCarveReadArea,
                             kCarveCopyBufferSize};
  const CarveControl control{&io_, &stop_, &abandon_, &scanned_};
  try {
    ImageCarver carver(image_, image_size_, dest_root_, buffers, control,
                       *this);
    outcome_.carve = carver.Run();
  } catch (const std::bad_alloc&) {
    outcome_.no_memory = true;
    WriteLogLine("    Error(No memory) for operation - CARVE ENDED");
  }
  const CarveOutcome& carve = outcome_.carve;
  if (carve.dest_error != 0)
    WriteLogLine("    Error(" + std::to_string(carve.dest_error) +
                 ") open destination " + dest_root_ + " - NOT CARVED");
  WriteLogLine("  Found " + std::to_string(carve.carved) +
               " carved files and " + std::to_string(carve.orphans) +
               " orphan runs in " + std::to_string(carve.bytes_scanned) +
               " of " + std::to_string(image_size_) + " bytes");
  outcome_.completed = carve.completed && !outcome_.no_memory;
  if (outcome_.completed) WriteLogLine("Carve completed");
}

// A run that was killed (a power cut, SIGKILL) left its temporary files
// in the two folders of the carved files; the job that holds the
// destination now is the only writer there, so every one is a leftover.
void CarveJob::RemoveStalePartials() {
  plat::Folder root;
  if (root.Open(dest_root_) != 0) return;
  outcome_.partials_removed = RemovePartialsIn(root, kCarvedFolder) +
                              RemovePartialsIn(root, kOrphanFolder);
  if (outcome_.partials_removed > 0)
    WriteLogLine("  Removed " + std::to_string(outcome_.partials_removed) +
                 " partial files left by an earlier run that did not end");
}

int32_t CarveJob::RemovePartialsIn(const plat::Folder& root, const char* name) {
  plat::Folder folder;
  plat::DirListing listing;
  if (folder.OpenChild(root, name) != 0 || listing.Open(folder) != 0) return 0;
  std::vector<std::string> partials;
  plat::DirEntry entry;
  while (listing.Next(&entry)) {
    if (entry.kind == 0 && IsPartialCopyName(entry.name))
      partials.push_back(entry.name);
  }
  int32_t removed = 0;
  for (const std::string& partial : partials) {
    if (plat::RemoveIn(folder, partial) == 0) ++removed;
  }
  return removed;
}

void CarveJob::WriteLogLine(const std::string& text) { log_.WriteLine(text); }

void CarveJob::FileCarved(const CarvedFile& file) {
  if (file.written) {
    (file.kind == CarveKind::kCarved ? carved_ : orphans_).fetch_add(1);
  } else if (file.has_error) {
    ++outcome_.errors[file.error];
  }
  WriteLogLine("    " + file.message);
  for (CarveReporter* reporter : reporters_) reporter->FileCarved(file);
}

void CarveJob::Unreadable(uint64_t offset, uint64_t length, int error) {
  ++outcome_.errors[error];
  WriteLogLine("    Error(" + std::to_string(error) + ") read image at " +
               OffsetText(offset) + ", " + std::to_string(length) +
               " bytes - SKIPPED");
  for (CarveReporter* reporter : reporters_)
    reporter->Unreadable(offset, length, error);
}

void CarveJob::HeaderPassedOver(uint64_t offset) {
  WriteLogLine("    File header at " + OffsetText(offset) + " inside " +
               std::to_string(kMaxRunsInHand) + " files in hand - NOT CARVED");
  for (CarveReporter* reporter : reporters_) reporter->HeaderPassedOver(offset);
}

}  // namespace frg
