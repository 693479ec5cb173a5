// RunFiles: the files that the runs of a carve's scan become.
//
// Each run becomes a file from the moment the scan finds it: a carved run
// "carved/<offset>.FRG", the image's own bytes unchanged; an orphan run
// "orphans/<offset>.FRG", a freshly built file header of the run's
// generation followed by the run's frames.  The offset is the run's image
// offset in 16 upper-case hexadecimal digits, so the names sort in image
// order.  Each file is written through a DestinationCopy
// (base/destination_copy.h): a temporary file renamed into place once
// whole, in folders reached one inside the other without following a
// link.  Its bytes are copied from the image inside the system where it
// can, in batches while the run grows, so that they are copied while the
// system still holds them from the scan's read; where such a copy cannot
// read the image, its bytes are read as the scan read them (the rescue
// reads of image_reader.h) and written from memory.  A stream's are
// written from the bytes that its reader holds as the scan passes them.  A
// re-run replaces the files of an earlier one.  An audit's files go to an
// AuditSink (audit_sink.h): the same runs, and nothing written.
//
// A file that cannot be written is dropped (its temporary file removed)
// and the failure is told at the run's end; the other runs go on.  What
// became of each file is returned to the carver (image_carver.h), which
// reports it.
//
// Owned by the carver, on the carve job's worker thread.
#ifndef FRG_RECOVERY_CARVE_RUN_FILES_H_
#define FRG_RECOVERY_CARVE_RUN_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/folder.h"
#include "recovery/base/durable_batch.h"
#include "recovery/base/file_io.h"
#include "recovery/base/fragment_format.h"
#include "recovery/carve/carve_scan.h"
#include "recovery/carve/image_reader.h"

namespace frg {

// An image offset in 16 upper-case hexadecimal digits, as the names of the
// files and the log give it.
std::string OffsetDigits(uint64_t offset);
// `digits` read back: true when it is 16 hexadecimal digits (in either
// case) and nothing else.
bool ParseOffsetDigits(std::string_view digits, uint64_t* offset);

// The name of a run's file inside its folder ("00000001000A0000.FRG"),
// and its path below the destination, with "/" between the two.
std::string CarvedFileName(uint64_t offset);
std::string CarvedFilePath(CarveKind kind, uint64_t offset);

// What became of one run.
struct CarvedFile {
  CarveKind kind = CarveKind::kCarved;
  uint64_t offset = 0;
  uint64_t length = 0;  // bytes of the image that it holds
  uint64_t frames = 0;
  int32_t generation = kFormatUnknown;
  std::string path;   // below the destination: "carved/....FRG"
  uint64_t size = 0;  // the file's size: `length`, or 56 more for an orphan
  bool written = false;
  // Its copy waits in the batch (base/durable_batch.h) to be put in place:
  // what the batch's commit says of it is what became of it.
  bool parked = false;
  bool has_error = false;  // a failure: the system's code in `error`
  int error = 0;
  std::string message;  // the log line, without its indent
};

// A file whose copy was whole but whose bytes the disk did not take
// (`flushing`) or that could not be put in place below `dest_root`: not
// written, with the failure's line.
void CarvedFileNotPlaced(CarvedFile* file, int error, bool flushing,
                         const std::string& dest_root);

class RunFiles {
 public:
  // The files' bytes come from `image`, or for a stream from what `stream`
  // holds; they go below `dest_root` (ending with the separator), through
  // `io`, with `copy_area` (of `copy_size` bytes) for a copy that must go
  // through memory.  An audit writes nothing.  All of them outlive this
  // object.
  // Whole files wait in `batch`, when given, to be made durable and put
  // in place; the folders made are durable before a file goes in them.
  RunFiles(plat::File& image, const StreamReader* stream, std::string dest_root,
           uint8_t* copy_area, size_t copy_size, FileIo& io, bool audit,
           DurableBatch* batch = nullptr);
  // Every file not finished goes with its temporary copy.
  ~RunFiles();

  // Opens the destination (not for an audit).  0 or the system's code.
  int OpenDestination();

  // The scan's runs: a run's file is begun, grows with it, and is put in
  // place at its end; what became of it, unless the run became no file
  // (dropped, or an orphan run without a whole frame).
  void Start(const CarveRun& run);
  void Grow(const CarveRun& run);
  std::optional<CarvedFile> End(const CarveRun& run, RunEnd why);

  // A stream: writes into each file the bytes of its run up to `position`,
  // which the stream's reader holds (taken on trust: a file gives back
  // what its run does not keep when it ends).
  void WriteUpTo(uint64_t position);

  // The destination's handle, with no run in hand: the first half of a
  // carve in two writes nothing more once the halves met, and hands it to
  // the second (which opened none: see OpenDestination), so that two
  // halves hold no more open files than one thread.  Its other folders
  // are closed.
  plat::Folder* HandOverDestination();
  void TakeDestination(plat::Folder destination);

 private:
  struct OpenFile;

  OpenFile* Find(uint64_t id);
  void Begin(OpenFile& file);
  int ReachFolder(CarveKind kind, const plat::Folder** folder);
  bool CopyUpTo(OpenFile& file, uint64_t end);
  bool CopyAsTheScanRead(OpenFile& file, uint64_t end);
  bool CopyFromStream(OpenFile& file, uint64_t end);
  bool WriteFromStream(OpenFile& file, uint64_t end);
  void Finish(OpenFile& file, RunEnd why);
  void Fail(OpenFile& file, const std::string& what, int error);

  plat::File& image_;
  const StreamReader* const stream_;
  const std::string dest_root_;
  uint8_t* const copy_area_;
  const size_t copy_size_;
  FileIo& io_;
  const bool audit_;
  DurableBatch* const batch_;
  plat::Folder root_;
  plat::Folder folders_[2];  // carved/, orphans/; made when first needed
  std::vector<std::unique_ptr<OpenFile>> open_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_RUN_FILES_H_
