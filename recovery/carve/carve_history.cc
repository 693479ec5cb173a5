// The last carve of a CarveLog.txt, read back from its lines, and what it
// allows the next carve.
#include "recovery/carve/carve_history.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "recovery/carve/carve_job.h"
#include "recovery/carve/carve_names.h"
#include "recovery/carve/carve_refusals.h"

namespace frg {

namespace {

// A log larger than this is read from its last bytes only: the last carve's
// block is near its end.
constexpr uint64_t kMostRead = uint64_t{16} << 20;

// The lines of the log's end, without their line ends.
std::optional<std::vector<std::string>> LogLines(const std::string& path) {
  plat::File file;
  uint64_t size = 0;
  if (file.OpenRead(path) != 0 || file.Size(&size) != 0) return std::nullopt;
  const uint64_t from = size > kMostRead ? size - kMostRead : 0;
  std::string text(size_t(size - from), '\0');
  const plat::IoResult got =
      file.ReadAt(text.data(), int64_t(text.size()), from);
  text.resize(size_t(got.count));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// "0x0000000000100000", exactly as the log writes an offset (OffsetText),
// as a number: true when `text` is one, with nothing before or after.
bool ParseOffset(const std::string& text, uint64_t* offset) {
  if (text.size() != 18 || text.compare(0, 2, "0x") != 0) return false;
  uint64_t value = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return false;
    value = value << 4 | uint64_t(digit);
  }
  *offset = value;
  return true;
}

// The image's size from "Image: PATH (N bytes)".
uint64_t SizeOf(const std::string& line) {
  const size_t open = line.rfind(" (");
  return open == std::string::npos
             ? 0
             : std::strtoull(line.c_str() + open + 2, nullptr, 10);
}

// The last carve recorded was of this image.  A stream has no identity and
// is never the same; a log written before logs recorded the identity is
// taken at its size.
bool SameImage(const std::optional<LastCarve>& last, uint64_t image_size,
               const std::string& image_identity) {
  return last && !image_identity.empty() && last->image_size == image_size &&
         (last->image_identity == image_identity ||
          last->image_identity.empty());
}

// Why there is no stopped carve of this image to resume; nullptr when
// there is.
const char* NothingToResume(const std::optional<LastCarve>& last, bool same) {
  if (!last) return "its log records no carve";
  if (!same) return "the last carve into it was of another image";
  if (last->completed) return "the last carve into it ran to its end";
  if (!last->stopped)
    return "its log does not say where the last carve stopped (it was killed)";
  return nullptr;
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

// What the block of lines [start, end) after a carve's start line says.
LastCarve ReadBlock(const std::vector<std::string>& lines, size_t start,
                    size_t end) {
  LastCarve last;
  for (size_t i = start; i < end; ++i) {
    const std::string& line = lines[i];
    if (StartsWith(line, "Image: ")) {
      last.image = line.substr(7);
      last.image_size = SizeOf(line);
    } else if (StartsWith(line, kImageIdentityLine)) {
      last.image_identity = line.substr(sizeof kImageIdentityLine - 1);
    } else if (StartsWith(line, kRangeLine)) {
      // "Range: 0x... to 0x..." or "... to the end"; an offset that is
      // not one leaves the whole image.
      const std::string range = line.substr(sizeof kRangeLine - 1);
      const size_t to = range.find(" to ");
      if (to != std::string::npos) {
        ParseOffset(range.substr(0, to), &last.range_from);
        ParseOffset(range.substr(to + 4), &last.range_to);
      }
    } else if (line == "Carve completed") {
      last.completed = true;
    } else if (StartsWith(line, kStoppedLine)) {
      last.stopped = true;
      last.resume_text = line.substr(sizeof kStoppedLine - 1);
      last.resume_well_formed =
          ParseOffset(last.resume_text, &last.resume_from);
    }
  }
  return last;
}

}  // namespace

std::optional<LastCarve> ReadLastCarve(const std::string& log_path) {
  const std::optional<std::vector<std::string>> lines = LogLines(log_path);
  if (!lines) return std::nullopt;
  // The last block that a carve's start line opens and that names its
  // image.  A block without its image line is a carve whose opening lines
  // did not all reach the disk (a power cut, a kill at its start): it
  // wrote nothing, since a carve writes no file before its opening lines
  // are on the disk, and the block before it tells.
  size_t end = lines->size();
  while (true) {
    size_t start = end;
    while (start > 0 &&
           (*lines)[start - 1].find("  Starting Carve") == std::string::npos)
      --start;
    if (start == 0) return std::nullopt;
    LastCarve last = ReadBlock(*lines, start, end);
    if (!last.image.empty()) return last;
    end = start - 1;
  }
}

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

CarveStart JudgeEarlierCarves(const std::string& dest, uint64_t image_size,
                              const std::string& image_identity,
                              const CarveRange& asked, bool resume) {
  const std::string log = dest + kCarveLogFileName;
  const std::optional<LastCarve> last = ReadLastCarve(log);
  const bool same = SameImage(last, image_size, image_identity);
  if (resume) {
    if (const char* why = NothingToResume(last, same))
      return Refused(dest, kMsgNothingToResume, why);
    if (const std::string why = BadResumePoint(*last, image_size); !why.empty())
      return Refused(dest, kMsgNothingToResume, why);
    return {{}, {last->resume_from, last->range_to, true}};
  }
  if (last && !same && HoldsCarvedFiles(dest))
    return Refused(dest, kMsgAnotherImage,
                   log + " names another image: " + last->image +
                       (last->image_identity.empty()
                            ? std::string()
                            : ", identity " + last->image_identity) +
                       "; carve into another destination");
  return {{}, {asked.from, asked.to, false}};
}

}  // namespace frg
