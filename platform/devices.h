// Disk images and the devices under folders: what a carve may read, and
// whether its writes would land on what it reads.
//
// A carve reads a disk image, which is a regular file (an image made of a
// failing disk) or, on POSIX systems, the block device itself.  When it is
// a device, the destination must not lie on it: every carved file written
// there would overwrite bytes that are still to be recovered.  A folder
// lies on a device when the file system that holds it is on that device,
// on a partition of it (or on the disk of which the device is a
// partition, where the two overlap), or on a device built on one of these
// (a device-mapper or LVM volume, a RAID set, a loop device whose backing
// file lies there, the upper layer of an overlay).  Linux tells all of
// this in /sys/dev/block and the mount table; other POSIX systems compare
// the device numbers alone; Windows takes no devices as images.
//
// Any thread.
#ifndef FRG_PLATFORM_DEVICES_H_
#define FRG_PLATFORM_DEVICES_H_

#include <string>

namespace plat {

// What a path names, its links followed.
enum class ImageKind {
  kMissing,      // nothing by that name
  kFile,         // a regular file
  kBlockDevice,  // a disk or a partition (POSIX systems)
  kFolder,
  kOther,  // a FIFO, a character device, ... or what could not be looked at
};
ImageKind ImageKindAt(const std::string& path);
// What this system takes as an image, for a refusal's message: "a regular
// file or a block device"; on Windows "a regular file (a disk is imaged to
// a file first)".
extern const char kImageKindsTaken[];

// The full path of the folder that really holds the file at `path`, the
// links on the way (the file's own included) resolved where the system
// resolves them; "" when the file cannot be reached.
std::string FolderHoldingFile(const std::string& path);

// True when writing into the existing folder `folder` may write onto the
// block device `device`; *how then says by which way, for a message
// ("the file system of /mnt/out/ is on sdb1, a part of sdb").  False when
// `device` is no block device or its writes cannot reach it.
bool FolderLiesOnDevice(const std::string& device, const std::string& folder,
                        std::string* how);

// True when writing into the existing folder `folder` may write into the
// image file `image`: the folder's file system lies on a loop device whose
// backing file is the image (or on a part of one, or on a device built on
// one; on Windows, a virtual disk attached from it).  *how then says by
// which way ("the file system of /mnt/p2/ is on loop3p2, which lies on
// loop3, whose backing file is the image").
bool FolderLiesOnImageFile(const std::string& image, const std::string& folder,
                           std::string* how);

}  // namespace plat

#endif  // FRG_PLATFORM_DEVICES_H_
