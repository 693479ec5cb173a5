// The checks of a carve's image and destination before a start.
#include "recovery/carve/carve_roots.h"

#include "platform/devices.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "recovery/carve/carve_job.h"
#include "recovery/carve/carve_names.h"
#include "recovery/carve/carve_refusals.h"
#include "recovery/job/destination_checks.h"
#include "recovery/job/refusals.h"

namespace frg {

namespace {

CarveRoots Refuse(CarveRoots roots, const char* refusal, bool image_at_fault,
                  std::string detail = std::string()) {
  roots.refusal = refusal;
  roots.image_at_fault = image_at_fault;
  roots.detail = std::move(detail);
  return roots;
}

// The image itself: an existing file or block device, or "-", the
// program's standard input.
CarveRoots CheckImage(const std::string& image_text) {
  CarveRoots roots;
  if (image_text == kStandardInput) {
    if (plat::StandardInputIsTerminal())
      return Refuse(roots, kMsgImageNotAnImage, true,
                    "standard input is a terminal, not a stream of the "
                    "image's bytes");
    roots.image = image_text;
    roots.image_is_stream = true;
    roots.ok = true;
    return roots;
  }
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

// What the carve writes in its destination.
constexpr WrittenName kCarveWrites[] = {
    {kCarveLogFileName, plat::PathKind::kFile, kMsgLogNotAFile, kMsgLogNotOurs},
    {kCarvedFolder, plat::PathKind::kFolder, kMsgCarveFolderNotAFolder},
    {kOrphanFolder, plat::PathKind::kFolder, kMsgCarveFolderNotAFolder},
};

}  // namespace

CarveRoots CheckCarveImage(const std::string& image_text) {
  return CheckImage(image_text);
}

bool DestinationOnImage(const CarveRoots& roots, const std::string& folder,
                        std::string* how) {
  if (roots.image_is_stream) return false;  // whatever it is, it is not here
  return roots.image_is_device
             ? plat::FolderLiesOnDevice(roots.image, folder, how)
             : plat::FolderLiesOnImageFile(roots.image, folder, how);
}

CarveRoots CheckCarveRoots(const std::string& image_text,
                           const std::string& dest_text) {
  CarveRoots roots = CheckImage(image_text);
  if (!roots.ok) return roots;
  roots.ok = false;
  if (!FolderFound(dest_text))
    return Refuse(roots, kMsgDestinationNotFound, false,
                  NotFoundDetail(dest_text));
  roots.dest = FullFolderPath(dest_text);
  if (std::string how; DestinationOnImage(roots, roots.dest, &how))
    return Refuse(roots, kMsgDestinationOnImage, false, how);
  const plat::FolderPlace holder =
      roots.image_is_stream
          ? plat::FolderPlace()
          : plat::PlaceOf(plat::FolderHoldingFile(roots.image));
  const plat::FolderPlace dest = plat::PlaceOf(roots.dest);
  if (!holder.ancestry.empty() &&
      (plat::SamePlace(holder, dest) || plat::PlaceBelow(holder, dest)))
    return Refuse(roots, kMsgImageInsideDestination, true);
  std::string what;
  if (const char* refusal =
          WrongKindInDestination(roots.dest, kCarveWrites, &what))
    return Refuse(roots, refusal, false, what);
  roots.ok = true;
  return roots;
}

}  // namespace frg
