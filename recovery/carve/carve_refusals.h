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
inline constexpr char kMsgUnknownImageFiles[] =
    "ERROR: Destination holds carved files of an unknown image!";
inline constexpr char kMsgNothingToResume[] =
    "ERROR: No stopped carve of this image to resume in Destination path!";

// Why a destination's carved files are of an unknown image: its log (named
// before these words) is missing, cannot be read (the system's error
// follows), records no carve, or does not tell which image its last carve
// was of (the image as it names it follows); and what to do.
inline constexpr char kWhyLogMissing[] = " is missing";
inline constexpr char kWhyLogCannotBeRead[] = " cannot be read";
inline constexpr char kWhyLogRecordsNoCarve[] = " records no carve";
inline constexpr char kWhyLogTellsNoImage[] =
    " does not tell which image its last carve was of";
inline constexpr char kUnknownFilesRemedy[] =
    ", so nothing tells which image the files in carved and orphans are "
    "of; carve into another destination, or move those two folders out of "
    "this one first";

// Why there is no stopped carve of this image to resume: its log (these
// words) cannot be read (the system's error follows) or records no carve,
// as above; or one of these.
inline constexpr char kItsLog[] = "its log";
inline constexpr char kWhyAnotherImage[] =
    "the last carve into it was of another image";
inline constexpr char kWhyImageUntold[] =
    "its log does not tell which image the last carve was of (an earlier "
    "version wrote it, or it was edited); carve into another destination";
inline constexpr char kWhyRanToItsEnd[] =
    "the last carve into it ran to its end";
inline constexpr char kWhyKilled[] =
    "its log does not say where the last carve stopped (it was killed)";

// What stands in the destination where the carve's files go.
inline constexpr char kMsgCarveFolderNotAFolder[] =
    "ERROR: Destination holds carved or orphans that is not a folder!";

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_REFUSALS_H_
