// What the last carve of a destination's log allows the next carve.
#include "recovery/carve/carve_history.h"

#include <utility>

#include "platform/dir_listing.h"
#include "platform/folder.h"
#include "platform/system_error.h"
#include "recovery/carve/carve_log_reader.h"
#include "recovery/carve/carve_names.h"
#include "recovery/carve/carve_refusals.h"
#include "recovery/carve/run_files.h"
#include "recovery/job/failure_text.h"

namespace frg {

namespace {

// The last carve recorded was of this image: the log gives its
// fingerprint, and it is the image's.  A stream has none and is never the
// same.
bool SameImage(const std::optional<LastCarve>& last,
               const std::optional<ImageFingerprint>& image) {
  return last && image && last->fingerprint && *last->fingerprint == *image;
}

// "(13: Permission denied)": why the log could not be read.
std::string Unread(const CarveLogRecord& log) {
  return " (" + FailureCodeAndText(log.error) + ")";
}

// Why there is no stopped carve of this image to resume; "" when there is.
std::string NothingToResume(const CarveLogRecord& log, bool same) {
  if (!log.read && !plat::IsNothingThere(log.error))
    return kItsLog + (kWhyLogCannotBeRead + Unread(log));
  const std::optional<LastCarve>& last = log.last;
  if (!last) return std::string(kItsLog) + kWhyLogRecordsNoCarve;
  if (!last->fingerprint && !last->of_stream) return kWhyImageUntold;
  if (!same) return kWhyAnotherImage;
  if (last->completed) return kWhyRanToItsEnd;
  if (!last->stopped) return kWhyKilled;
  return "";
}

// Why the stopped carve's resume point cannot be gone on from: not an
// offset, or one outside the image or the range that carve had; "" when
// it can.
std::string BadResumePoint(const LastCarve& last, uint64_t image_size) {
  const std::string point =
      "its log's resume point \"" + last.resume_text + "\"";
  if (!last.resume_well_formed) return point + " is not an offset";
  if (last.resume_from >= image_size)
    return point + " lies at or past the end of the image (" +
           std::to_string(image_size) + " bytes)";
  if (last.resume_from < last.range_from || last.resume_from >= last.range_to)
    return point + " lies outside the range that the carve had";
  return "";
}

CarveStart Refused(const std::string& dest, const char* text, std::string why) {
  return {{text, AtFault::kDestination, dest, std::move(why)}, {}};
}

// The refusal of a carve into `dest`, which holds carved or orphan files,
// when the log at `path` does not vouch for them as files of this image.
CarveStart FilesNotVouchedFor(const std::string& dest, const std::string& path,
                              const CarveLogRecord& log) {
  const std::optional<LastCarve>& last = log.last;
  if (!log.read)
    return Refused(dest, kMsgUnknownImageFiles,
                   path +
                       (plat::IsNothingThere(log.error)
                            ? std::string(kWhyLogMissing)
                            : kWhyLogCannotBeRead + Unread(log)) +
                       kUnknownFilesRemedy);
  if (!last)
    return Refused(dest, kMsgUnknownImageFiles,
                   path + kWhyLogRecordsNoCarve + kUnknownFilesRemedy);
  if (!last->fingerprint && !last->of_stream)
    return Refused(dest, kMsgUnknownImageFiles,
                   path + kWhyLogTellsNoImage + " (" + last->image + ")" +
                       kUnknownFilesRemedy);
  return Refused(
      dest, kMsgAnotherImage,
      path + " names another image: " + last->image +
          (last->fingerprint
               ? ", fingerprint " + OffsetDigits(last->fingerprint->hash)
               : std::string()) +
          "; carve into another destination");
}

}  // namespace

bool HoldsCarvedFiles(const std::string& dest) {
  for (const char* name : {kCarvedFolder, kOrphanFolder}) {
    plat::Folder root, folder;
    plat::DirListing listing;
    plat::DirEntry entry;
    if (root.Open(dest) != 0 || folder.OpenChild(root, name) != 0 ||
        listing.Open(folder) != 0)
      continue;
    while (listing.Next(&entry))
      if (entry.name != "." && entry.name != "..") return true;
  }
  return false;
}

CarveStart JudgeEarlierCarves(const std::string& dest,
                              const std::optional<ImageFingerprint>& image,
                              const CarveRange& asked, bool resume) {
  const CarveStart as_asked{{}, {asked.from, asked.to, false}};
  // A destination without files needs no word of its log but to resume.
  if (!resume && !HoldsCarvedFiles(dest)) return as_asked;
  const std::string path = dest + kCarveLogFileName;
  const CarveLogRecord log = ReadLastCarve(path);
  const bool same = SameImage(log.last, image);
  if (!resume) return same ? as_asked : FilesNotVouchedFor(dest, path, log);
  if (const std::string why = NothingToResume(log, same); !why.empty())
    return Refused(dest, kMsgNothingToResume, why);
  const LastCarve& last = *log.last;
  if (const std::string why = BadResumePoint(last, image->size); !why.empty())
    return Refused(dest, kMsgNothingToResume, why);
  return {{}, {last.resume_from, last.range_to, true}};
}

}  // namespace frg
