// The carve of a disk image as frg-recover runs it: what it hands the
// driver (run_job.h) on an image and a destination that passed the
// carve's checks (carve/carve_roots.h).
//
// Progress goes to standard error (the share of the image examined and
// the files so far), then a summary; the log's path goes to standard
// output.  An audit (--check) lists on standard output each file that the
// carve would write and each stretch it could not read, as it goes, then a
// summary line:
//
//   0x0000000000100000: carved, 133972 bytes, 12 frames, generation 3
//   0x0000000000800000: orphan run, 5000 bytes, 3 frames, generation 1
//   0x0000000000900000: unreadable, 512 bytes (5: Input/output error)
//   0x0000000000A00000: file header passed over, inside 64 files in hand
//   check: 1 carved files and 1 orphan runs in 67108864 bytes, 512 bytes
//     unreadable, 1 file headers passed over          (one line)
//
// With a report file, the carve writes these objects as it goes
// (json_report.h):
//
//   {"type":"carved"|"orphan","offset":N,"length":N,"frames":N,
//    "generation":1|3|null,"path":P,"size":N,"state":"written"|"found"|"failed",
//    "message":T,"error":{"code":N,"text":T}|null}
//   {"type":"unreadable","offset":N,"length":N,"error":{"code":N,"text":T}}
//   {"type":"passed_over","offset":N}
//
// and a summary whose own fields are
//
//   "image":P,"destination":P|null,"started":T,"image_size":N|null,
//   "from":N,"to":N|null,"bytes_scanned":N,"bytes_unreadable":N,
//   "carved":N,"orphans":N,"failed":N,"passed_over":N,"resume_from":N|null
//
// and for a stream "bytes_read":N besides ("mode" is "carve", or
// "carve-check" for an audit, whose files have the state "found" and whose
// destination is null; "started" is the start in ISO 8601, UTC;
// "image_size" is null for a stream not read to its end; "to"
// is null for the image's end; "resume_from" is where `--resume` goes on,
// null when the carve came to its end and for a stream, which is never
// read again; "bytes_read" is what the stream gave, the bytes before
// "from" included).  `length`
// is the bytes of the image that the file holds from `offset` on; `size`
// the file's own size (an orphan file's fresh header adds 56); `path` is
// below the destination with "/" between folders.
//
// Main thread only.
#ifndef FRG_CLI_CARVE_RUN_H_
#define FRG_CLI_CARVE_RUN_H_

#include <string>

#include "recovery/carve/carve_roots.h"

namespace frg::cli {

// What the command line asked of a carve besides its roots.
struct CarveOptions {
  // An audit: the scan alone, each file it would write listed on standard
  // output, nothing written anywhere (no destination).
  bool check = false;
  // The offsets where files and orphan runs may start: [from, to).
  uint64_t from = 0;
  uint64_t to = UINT64_MAX;
  // Go on where the stopped carve of the same image into the destination
  // stood (its log says where), in the range it had.
  bool resume = false;
  std::string report;  // the JSON Lines report to write; "" for none
  // False: a scratch destination, whose files are not waited for on the
  // disk (RunJob).
  bool flushes = true;
  // The threads the carve may use (Job::SetThreads; 0: a second where a
  // processor is free).
  int threads = 0;
};

// Runs the carve on checked `roots` (an audit uses the image alone).  The
// result is the exit status.
int RunCarve(const CarveRoots& roots, const CarveOptions& options);

}  // namespace frg::cli

#endif  // FRG_CLI_CARVE_RUN_H_
