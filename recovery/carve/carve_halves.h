// CarveInHalves: the carve of an image on one thread, or on two where a
// second processor is free: the range split at its middle, each half
// carved by a thread of its own, reading into its own buffers.
//
// The halves meet where both scans stand quiet at one grid point (see
// halves_meet.h): the first half's thread (the caller's) carves from the
// range's start up to there, the second half's from there to the end, and
// what the carve leaves and tells is exactly what one thread leaves and
// tells, in the same order: the files, the orphan runs, the unreadable
// stretches, the counts and where a stopped carve may go on from.  Where
// they do not meet (the first half passed every point the second half
// noted, a stop or a request to drop the runs came first, or the second
// half failed), the first half goes on alone to the end as the carve on
// one thread, and the second half's findings go unwritten.
//
// Who owns what: the caller's thread owns the first half and waits for
// the second before Run returns; the second half's thread owns its
// carver, its buffers and its reads, and writes and tells nothing until
// the halves met, after which the first half's thread only waits.  So the
// reporter and the batch of durable files are used by one thread at a
// time, and the destination's folder is the first half's until they meet,
// when it is handed to the second (two halves hold no more open files
// than one thread).  A stop that comes once the scan has examined every
// offset of the range changes nothing: the carve is whole.  A stop reaches both
// through the same requests (CarveControl), and the first half, hearing it,
// decides that the halves do not meet; a request to drop the runs in hand ends
// both.  An error of the second half's after the halves met (memory) is thrown
// again on the caller's thread, as one thread's would be; before they met it
// costs only the help.
//
// A stream is carved on one thread, in order.
#ifndef FRG_RECOVERY_CARVE_CARVE_HALVES_H_
#define FRG_RECOVERY_CARVE_CARVE_HALVES_H_

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "recovery/carve/image_carver.h"

namespace frg {

// The least range worth two threads: below it, starting the second (a
// thread, its buffers, the look at the processors) costs about what it
// gives.
constexpr uint64_t kLeastRangeInHalves = uint64_t{4} << 20;

// Where a carve of [from, to) of an image of `image_size` bytes is best
// split between two threads; 0 when it is not worth it.
uint64_t MiddleOfRange(uint64_t from, uint64_t to, uint64_t image_size);

class CarveInHalves {
 public:
  // As ImageCarver's; `control.middle` says where the range is split (0:
  // one thread).  The buffers are the first half's; the second half gets
  // its own.
  CarveInHalves(plat::File& image, uint64_t image_size, std::string dest_root,
                const CarveBuffers& buffers, const CarveControl& control,
                CarveReporter& reporter);

  CarveOutcome Run();

  // The size of a stream once it is known.
  uint64_t image_size() const { return first_.image_size(); }
  // Where the halves met; 0 when one thread carved.
  uint64_t met_at() const { return met_at_; }

 private:
  bool Splits() const;

  plat::File& image_;
  const uint64_t image_size_;
  const std::string dest_root_;
  const CarveControl control_;
  CarveReporter& reporter_;
  ImageCarver first_;
  uint64_t met_at_ = 0;
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_HALVES_H_
