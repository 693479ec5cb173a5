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

// The refusal names the image or the destination in full where it could be
// made, else as it was typed.
CarveRoots Refuse(CarveRoots roots, const char* text, AtFault at_fault,
                  const std::string& typed,
                  std::string detail = std::string()) {
  // The full path is still empty when a check fails before it is filled in: a missing "disk.img"
  // is refused with roots.image unset, so the refusal shows "disk.img" as typed.
  const std::string& full =
      at_fault == AtFault::kImage ? roots.image : roots.dest;
  // Only the refusal is set here; ok is returned as it came in, so a caller must pass roots whose
  // ok is false.
  roots.refusal = {text, at_fault, full.empty() ? typed : full,
                   std::move(detail)};
  return roots;
}

// The image itself: an existing file or block device, or "-", the
// program's standard input.
CarveRoots CheckImage(const std::string& image_text) {
  CarveRoots roots;
  if (image_text == kStandardInput) {
    if (plat::StandardInputIsTerminal())
      return Refuse(roots, kMsgImageNotAnImage, AtFault::kImage, image_text,
                    "standard input is a terminal, not a stream of the "
                    "image's bytes");
    if (plat::StandardInputIsFolder())
      return Refuse(roots, kMsgImageNotAnImage, AtFault::kImage, image_text,
                    "standard input is a folder, not a stream of the "
                    "image's bytes");
    // The "-" is kept as typed, since it names no path that could be made full.
    roots.image = image_text;
    roots.image_is_stream = true;
    roots.ok = true;
    return roots;
  }
  const plat::ImageKind kind = plat::ImageKindAt(image_text);
  if (kind == plat::ImageKind::kMissing)
    return Refuse(roots, kMsgImageNotFound, AtFault::kImage, image_text);
  if (kind != plat::ImageKind::kFile && kind != plat::ImageKind::kBlockDevice)
    return Refuse(roots, kMsgImageNotAnImage, AtFault::kImage, image_text,
                  kind == plat::ImageKind::kFolder
                      ? std::string("it is a folder")
                      : std::string("it is not ") + plat::kImageKindsTaken);
  // The path is made full only once the kind is accepted, so the refusals above show the typed
  // text.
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

// The checks run in order and the first that fails decides the refusal. The image comes first
// because the later comparisons use its full path and its device and stream flags.
CarveRoots CheckCarveRoots(const std::string& image_text,
                           const std::string& dest_text) {
  CarveRoots roots = CheckImage(image_text);
  if (!roots.ok) return roots;
  // CheckImage left ok true for the image alone. It is cleared so that each refusal below returns
  // false, and set again only after the last check.
  roots.ok = false;
  if (!FolderFound(dest_text))
    return Refuse(roots, kMsgDestinationNotFound, AtFault::kDestination,
                  dest_text, NotFoundDetail(dest_text));
  roots.dest = FullFolderPath(dest_text);
  // DestinationOnImage fills `how`, which becomes the refusal's detail.
  if (std::string how; DestinationOnImage(roots, roots.dest, &how))
    return Refuse(roots, kMsgDestinationOnImage, AtFault::kDestination,
                  dest_text, how);
  // A stream has no path and so no holding folder; it gets a default place instead of a lookup on
  // "-".
  const plat::FolderPlace holder =
      roots.image_is_stream
          ? plat::FolderPlace()
          : plat::PlaceOf(plat::FolderHoldingFile(roots.image));
  const plat::FolderPlace dest = plat::PlaceOf(roots.dest);
  // Without an ancestry for the holder there is nothing to compare, and the check is skipped.
  // SamePlace catches an image directly in the destination, PlaceBelow one deeper down: with
  // destination /d, both /d/x.img and /d/sub/x.img are refused.
  if (!holder.ancestry.empty() &&
      (plat::SamePlace(holder, dest) || plat::PlaceBelow(holder, dest)))
    return Refuse(roots, kMsgImageInsideDestination, AtFault::kImage,
                  image_text);
  std::string what;
  // A null result means that no name the carve writes is taken by something of the wrong kind;
  // otherwise the result is the refusal's text and `what` its detail.
  if (const char* refusal =
          WrongKindInDestination(roots.dest, kCarveWrites, &what))
    return Refuse(roots, refusal, AtFault::kDestination, dest_text, what);
  roots.ok = true;
  return roots;
}

}  // namespace frg
