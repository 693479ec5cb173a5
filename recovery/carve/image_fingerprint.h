// The fingerprint of a disk image: what tells one image from another by
// what it holds, whatever path, device node, volume or file number leads to
// it.  A carve's log records the fingerprint of the image it carved, and a
// later carve into the destination compares its own image's with it: the
// files of two images never meet in one destination, and a stopped carve
// goes on only over the image it began (carve_history.h).
//
// The fingerprint is the image's size and a 64-bit hash (FNV-1a) of a fixed
// number of small samples of its bytes, at offsets spread evenly over the
// image from its first bytes to its last: a few hundred KiB read whatever
// the image's size, so a terabyte disk costs a few dozen seeks.  An image of
// no more bytes than the samples hold is hashed whole.  A sample that
// cannot be read whole (a bad sector) is hashed as a fixed marker in place
// of its bytes, so a disk with bad sectors keeps one fingerprint from one
// carve to the next.  Two images that differ only between the samples have
// one fingerprint: it tells a disk from another disk, not one state of a
// disk from a later one.
//
// A stream (standard input) cannot be read again, so it has none.
//
// The reads go through the carve's FileIo (base/file_io.h), on the thread
// that owns the open image.
#ifndef FRG_RECOVERY_CARVE_IMAGE_FINGERPRINT_H_
#define FRG_RECOVERY_CARVE_IMAGE_FINGERPRINT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "recovery/base/file_io.h"

namespace frg {

struct ImageFingerprint {
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const ImageFingerprint&) const = default;
};

// How many samples, and the bytes of each.
inline constexpr int kFingerprintSamples = 64;
inline constexpr uint64_t kFingerprintSampleSize = 4096;

// One sample: [offset, offset + length) of the image.
struct FingerprintSample {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The samples of an image of `size` bytes, in the order they are hashed:
// its first and its last kFingerprintSampleSize bytes and the rest evenly
// between, each but the last starting on a multiple of the sample's size;
// or, for an image that the samples would cover, the whole image in
// pieces of that size.
std::vector<FingerprintSample> FingerprintSamples(uint64_t size);

// The fingerprint of the open `image` (a regular file or a block device) of
// `size` bytes, read through `io`.
ImageFingerprint FingerprintImage(plat::File& image, FileIo& io, uint64_t size);

// The fingerprint as the log writes it: "9F3A5C0012D4E6B7 (4294967296
// bytes)".
std::string FingerprintText(const ImageFingerprint& fingerprint);
// `text` read back: true when it is a fingerprint as FingerprintText writes
// one (the hash's 16 hexadecimal digits in either case), with nothing
// before or after.
bool ParseFingerprint(const std::string& text, ImageFingerprint* fingerprint);

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_IMAGE_FINGERPRINT_H_
