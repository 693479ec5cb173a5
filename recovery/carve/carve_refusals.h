// The texts with which the programs refuse to start a carve, the same in
// the window and in frg-recover: each is shown as it stands (people and
// scripts know them by these words), followed by the path it is about and,
// for some, what was found there.  The texts that every job shares are in
// job/refusals.h.
//
// Constants only; any thread.
#ifndef FRG_RECOVERY_CARVE_CARVE_REFUSALS_H_
#define FRG_RECOVERY_CARVE_CARVE_REFUSALS_H_

namespace frg {

// The image of a carve.
inline constexpr char kMsgImageNotFound[] = "ERROR: Image not found!";
inline constexpr char kMsgImageNotAnImage[] =
    "ERROR: Image is not a file or a disk!";
inline constexpr char kMsgDestinationOnImage[] =
    "ERROR: Destination path lies on the image!";
inline constexpr char kMsgImageInsideDestination[] =
    "ERROR: Image is inside Destination path!";

// What a destination holds of earlier carves.
inline constexpr char kMsgAnotherImage[] =
    "ERROR: Destination holds the files of another image!";
inline constexpr char kMsgNothingToResume[] =
    "ERROR: No stopped carve of this image to resume in Destination path!";

// What stands in the destination where the carve's files go.
inline constexpr char kMsgCarveFolderNotAFolder[] =
    "ERROR: Destination holds carved or orphans that is not a folder!";

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_REFUSALS_H_
