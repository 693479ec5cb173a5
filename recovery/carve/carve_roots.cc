// The checks of a carve's image and destination before a start.
#include "recovery/carve/carve_roots.h"

#include "platform/devices.h"
#include "platform/paths.h"
#include "recovery/carve/image_carver.h"
#include "recovery/repair/repair_roots.h"

namespace frg {

const char kCarveLogFileName[] = "CarveLog.txt";

const char kMsgImageNotFound[] = "ERROR: Image not found!";
const char kMsgImageNotAnImage[] = "ERROR: Image is not a file or a disk!";
const char kMsgDestinationOnImage[] =
    "ERROR: Destination path lies on the image!";
const char kMsgImageInsideDestination[] =
    "ERROR: Image is inside Destination path!";
const char kMsgCarveFolderNotAFolder[] =
    "ERROR: Destination holds carved or orphans that is not a folder!";

namespace {

CarveRoots Refuse(CarveRoots roots, const char* refusal, bool image_at_fault,
                  std::string detail = std::string()) {
  roots.refusal = refusal;
  roots.image_at_fault = image_at_fault;
  roots.detail = std::move(detail);
  return roots;
}

// The image itself: an existing file or block device.
CarveRoots CheckImage(const std::string& image_text) {
  CarveRoots roots;
  const plat::ImageKind kind = plat::ImageKindAt(image_text);
  if (kind == plat::ImageKind::kMissing)
    return Refuse(roots, kMsgImageNotFound, true);
  if (kind != plat::ImageKind::kFile && kind != plat::ImageKind::kBlockDevice)
    return Refuse(roots, kMsgImageNotAnImage, true,
                  kind == plat::ImageKind::kFolder
                      ? std::string("it is a folder")
                      : std::string("it is not ") + plat::kImageKindsTaken);
  roots.image = plat::FullPath(image_text);
  roots.image_is_device = kind == plat::ImageKind::kBlockDevice;
  roots.ok = true;
  return roots;
}

// What stands at the names that the carve writes in the destination.
std::string WrongKindInDestination(const std::string& dest, bool* log) {
  const std::string names[] = {kCarveLogFileName, kCarvedFolder, kOrphanFolder};
  for (size_t i = 0; i < 3; ++i) {
    const plat::PathKind kind = plat::KindAt(dest + names[i]);
    const plat::PathKind wanted =
        i == 0 ? plat::PathKind::kFile : plat::PathKind::kFolder;
    if (kind == plat::PathKind::kMissing || kind == wanted) continue;
    *log = i == 0;
    return dest + names[i] + " is " + plat::DescribeKind(kind);
  }
  return std::string();
}

}  // namespace

CarveRoots CheckCarveRoots(const std::string& image_text,
                           const std::string& dest_text) {
  CarveRoots roots = CheckImage(image_text);
  if (!roots.ok) return roots;
  roots.ok = false;
  if (dest_text.empty() || !plat::FolderExists(dest_text))
    return Refuse(roots, kMsgDestinationNotFound, false);
  roots.dest = CompleteFolderPath(plat::FullPath(dest_text));
  std::string how;
  if (roots.image_is_device &&
      plat::FolderLiesOnDevice(roots.image, roots.dest, &how))
    return Refuse(roots, kMsgDestinationOnImage, false, how);
  const plat::FolderPlace holder =
      plat::PlaceOf(plat::FolderHoldingFile(roots.image));
  const plat::FolderPlace dest = plat::PlaceOf(roots.dest);
  if (!holder.ancestry.empty() &&
      (plat::SamePlace(holder, dest) || plat::PlaceBelow(holder, dest)))
    return Refuse(roots, kMsgImageInsideDestination, true);
  bool log = false;
  const std::string wrong = WrongKindInDestination(roots.dest, &log);
  if (!wrong.empty())
    return Refuse(roots, log ? kMsgLogNotAFile : kMsgCarveFolderNotAFolder,
                  false, wrong);
  roots.ok = true;
  return roots;
}

}  // namespace frg
