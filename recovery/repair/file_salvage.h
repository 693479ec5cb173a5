// SalvageFile: the salvage of one fragment file, on its own.
//
// The chain of frames is followed from the end of a valid file header for
// as long as it holds (the good prefix); the rest of the file is scanned
// for frame signatures, and every frame found there whose header passes the
// check and whose size fits is kept.  When frames were kept, the repaired
// copy is the good prefix (or a fresh file header when the source's header
// is invalid) followed by the kept frames back to back in file order, and
// it goes to a CopySink.  The exact rules are those of docs/format.md ("How
// a repair reads a file").  The source is only read.
//
// Like a reader that meets damage, the salvage does not stop at the first
// problem with an error of its own: it returns what became of the file
// (the one log line it earns, if any, and the numbers behind it).  So it runs
// without a thread, a tree or a log, and a check that writes nothing is the
// same salvage with another sink.
//
// One call at a time per buffer; the caller's thread.
#ifndef FRG_RECOVERY_REPAIR_FILE_SALVAGE_H_
#define FRG_RECOVERY_REPAIR_FILE_SALVAGE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "recovery/base/copy_sink.h"
#include "recovery/base/file_io.h"

namespace frg {

class CopyBehind;

// What became of one file.
enum class SalvageResult {
  kIntact,       // the chain runs to the end (or to a tail of zero bytes)
  kNothingKept,  // the chain is broken and the scan kept no frame
  kRepaired,     // frames were kept and the copy was put in place
  kFailed,       // a failure ended the salvage: a NO RECOVERY line
  kAbandoned,    // dropped at the owner's request: no copy, no line
};

struct SalvageOutcome {
  SalvageResult result = SalvageResult::kIntact;
  // The text of the file's log line ("RECOVERED ..." or a NO RECOVERY
  // line), or empty when the file gets none.
  std::string message;
  // The system's code behind a failure, when the line carries one.
  bool has_error = false;
  int error = 0;
  uint64_t file_size = 0;
  // What the copy holds: 0 and false for a file that failed, whose copy
  // is not put in place.
  int32_t kept_frames = 0;       // frames kept by the scan
  int32_t found_signatures = 0;  // signatures the scan found
  uint64_t kept_bytes = 0;       // the copy's size: header or prefix + frames
  bool fresh_header = false;     // the copy begins with a fresh file header
};

// The job's working buffer, lent to one salvage at a time: its first half
// reads the source, its second half builds the fresh header and carries a
// copy that must go through memory.
struct WorkBuffer {
  uint8_t* data;
  size_t size;  // at least 2 x 256 KiB
  uint8_t* read_area() const { return data; }
  size_t read_size() const { return size / 2; }
  uint8_t* copy_area() const { return data + size / 2; }
  size_t copy_size() const { return size - size / 2; }
};

// The file to salvage, opened for reading by the caller (OpenRead), or the
// system's code of its failed open.  `listed_size` is the size that the
// walk found, which a file that cannot be opened is reported with.
struct SalvageSource {
  plat::File file;
  int open_error = 0;
  uint64_t listed_size = 0;
};

// What a salvage works with: the working buffer that the job lends it, the
// disk that its reads go through, and, when given, the owner's request to
// drop the file, which the salvage hears at its next read or copy request
// (the outcome is then kAbandoned and nothing is put in place).
//
// When `copy_behind` is given (the job's copy thread, where a second
// processor is free), the runs of small frames that the salvage keeps are
// copied by that thread behind the scan (kept_bytes.h); the outcome and
// the copy are the same either way.
//
// When `progress` is given, the salvage stores in it, as it goes,
// `progress_base` plus the offset in the file that it has reached, for an
// owner's live display (relaxed stores; the owner reads them on its timer).
struct SalvageEnv {
  explicit SalvageEnv(const WorkBuffer& work, FileIo& through = FileIo::Real(),
                      const std::atomic<bool>* drop = nullptr)
      : buffer(work), io(through), abandon(drop) {}
  WorkBuffer buffer;
  FileIo& io;
  const std::atomic<bool>* abandon;
  std::atomic<uint64_t>* progress = nullptr;
  uint64_t progress_base = 0;
  CopyBehind* copy_behind = nullptr;
};

// Salvages `source` into `copy`: what became of it, by whatever way the
// salvage ended (a lack of memory included).
SalvageOutcome SalvageFile(SalvageSource source, CopySink& copy,
                           const SalvageEnv& env);

// A repaired copy that was whole but whose bytes the disk did not take
// (`flushing`) or that could not be put in place at `dest_path`: the
// outcome becomes the failure's, as a failed write or a failed creation of
// the copy makes it.
void CopyNotPlaced(SalvageOutcome* outcome, int error, bool flushing,
                   const std::string& dest_path);

// The line that a salvage cut short by a lack of memory earns.
SalvageOutcome NoMemoryOutcome();

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_FILE_SALVAGE_H_
