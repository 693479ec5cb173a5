// The checks that a carve's image and destination pass before anything is
// written, with the texts that a refusal shows.
//
// The image is a regular file or a block device, or "-" for a stream on
// standard input; it is only read.  The
// destination is an existing folder that receives the carved files, the
// orphan runs and the log.  Refused before anything is written:
//   - an image that is missing, a folder, or anything else that is neither
//     a file nor a block device (a FIFO would block the start);
//   - a missing destination;
//   - a destination that lies on the image (its file system is on the
//     image's device, on a part of it, or on a device built on it; or on a
//     loop device, or a part of one, whose backing file is the image file):
//     every file written there would overwrite bytes still to be
//     recovered;
//   - an image that lies inside the destination (judged by the identity
//     of the folder that really holds it, as the roots of a repair are);
//   - a destination whose log name or whose "carved" or "orphans" name
//     holds something else than a regular file or a folder (a link would
//     have the carve write wherever it leads, a FIFO would block it).
// The paths that pass come back in full, so the log names them in full.
//
// Pure apart from the folder and device tests of the platform layer; any
// thread.
#ifndef FRG_RECOVERY_CARVE_CARVE_ROOTS_H_
#define FRG_RECOVERY_CARVE_CARVE_ROOTS_H_

#include <string>

#include "recovery/job/refusal.h"

namespace frg {

struct CarveRoots {
  bool ok = false;
  Refusal refusal;    // why not, when !ok (a text of carve_refusals.h or
                      // job/refusals.h): about the image or the dest
  std::string image;  // the image's full path
  std::string dest;   // the full destination, ending with the separator
  bool image_is_device = false;
  bool image_is_stream = false;  // "-": the program's standard input
};

CarveRoots CheckCarveRoots(const std::string& image_text,
                           const std::string& dest_text);

// The checks of an audit's image alone (an audit has no destination).
CarveRoots CheckCarveImage(const std::string& image_text);

// True when writing into `folder` may write onto the image of `roots`: its
// file system lies on the image's device (or a part of it, or a device
// built on it), or on a loop device (a virtual disk on Windows) whose
// backing file is the image.  *how says by which way.
bool DestinationOnImage(const CarveRoots& roots, const std::string& folder,
                        std::string* how);

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_ROOTS_H_
