// The manifest texts, of files and of disk images: writing them, reading
// them back.  The formats are described in forge.h.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <istream>
#include <ostream>

#include "tools/forge.h"

namespace frg::forge {
namespace {

// Writes the two manifest formats as lines of text and parses them back strictly. Each line is a
// tag followed by space-separated words; the readers cut off the tag with NextWord and pass the
// rest to the parser for that kind of line, which works on views into the line buffer and copies
// only what the record keeps. A file manifest ties its lines together by order, since frame lines
// belong to the file line above them, while each line of an image manifest stands alone. The first
// bad line ends the reading with its number in the error.
constexpr char kManifestTitle[] = "# frg-forge manifest 1";
constexpr char kImageManifestTitle[] = "# frg-forge image manifest 1";

// The whole text must be one number that fits T: "12x", "+5", " 5" and, for a uint32_t,
// "4294967296" all fail. *value may have been changed even on failure ("12x" leaves 12), so
// callers must drop the result then. Base 16 takes no "0x" prefix.
template <typename T>
bool ParseNumber(std::string_view text, T* value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, problem] = std::from_chars(text.data(), end, *value, base);
  return problem == std::errc() && stop == end;
}

bool ParseFlag(std::string_view text, bool* value) {
  if (text != "0" && text != "1") return false;
  *value = text == "1";
  return true;
}

// Takes the next space-separated word off the front of `rest`.
std::string_view NextWord(std::string_view* rest) {
  // Without a space, npos makes substr take everything and the prefix removal empties `rest`. Two
  // spaces in a row give an empty word, which the field parsers refuse.
  const size_t space = rest->find(' ');
  std::string_view word = rest->substr(0, space);
  rest->remove_prefix(space == std::string_view::npos ? rest->size()
                                                      : space + 1);
  return word;
}

// One "key=value" field of a file line (other than the path) into the
// record.
bool ParseFileField(std::string_view word, FileRecord* record) {
  const size_t equals = word.find('=');
  // Splits at the first '='. Fields may come in any order; a repeated key overwrites the earlier
  // value, a missing one leaves the record's default, and an unknown one fails the line.
  if (equals == std::string_view::npos) return false;
  const std::string_view key = word.substr(0, equals);
  const std::string_view value = word.substr(equals + 1);
  if (key == "kind") return ParseNumber(value, &record->kind);
  if (key == "damage") return ParseDamage(value, &record->damage);
  if (key == "size") return ParseNumber(value, &record->size);
  if (key == "damage-at") {
    // The counterpart of the '-' that BeginFile writes for kNoDamage.
    if (value == "-") {
      record->damage_at = kNoDamage;
      return true;
    }
    return ParseNumber(value, &record->damage_at);
  }
  if (key == "prefix-end") return ParseNumber(value, &record->prefix_end);
  if (key == "found") return ParseNumber(value, &record->found);
  if (key == "frames") return ParseNumber(value, &record->frame_count);
  if (key == "copy") return ParseFlag(value, &record->expect_copy);
  if (key == "collected") return ParseFlag(value, &record->collected);
  return false;
}

// The fields up to "path=", then the path, which runs to the end of the
// line, spaces and all.
bool ParseFileLine(std::string_view rest, FileRecord* record) {
  constexpr std::string_view kPathKey = "path=";
  // The first match counts, so a path may itself contain "path=". It must start a word: a key such
  // as "xpath=" fails the line.
  const size_t path_at = rest.find(kPathKey);
  if (path_at == std::string_view::npos ||
      (path_at > 0 && rest[path_at - 1] != ' '))
    return false;
  record->path = std::string(rest.substr(path_at + kPathKey.size()));
  std::string_view fields = rest.substr(0, path_at);
  // `fields` still ends in the space before "path="; NextWord removes it along with the last word,
  // so the loop stops without seeing an empty word.
  while (!fields.empty()) {
    if (!ParseFileField(NextWord(&fields), record)) return false;
  }
  return true;
}

bool ParseFrameLine(std::string_view rest, KeptFrame* frame) {
  const std::string_view offset = NextWord(&rest);
  const std::string_view size = NextWord(&rest);
  const std::string_view hash = NextWord(&rest);
  // `rest` is empty only if there was no fourth word. The hash needs all 16 digits, zeros in front
  // included, as AddFrame writes it, so a shortened one is noticed.
  return rest.empty() && hash.size() == 16 &&
         ParseNumber(offset, &frame->offset) &&
         ParseNumber(size, &frame->size) && ParseNumber(hash, &frame->hash, 16);
}

// "key=value" as the value of `key`, or nothing.
bool KeyValue(std::string_view word, std::string_view key,
              std::string_view* value) {
  // The length test comes first so that word[key.size()] stays within the word. "size=" passes
  // with an empty value, which ParseNumber refuses later.
  if (word.size() <= key.size() || word.substr(0, key.size()) != key ||
      word[key.size()] != '=')
    return false;
  *value = word.substr(key.size() + 1);
  return true;
}

// The fields of an image manifest's line, each "key=value" in this order.
template <typename... Fields>
bool ParseFields(std::string_view rest,
                 std::initializer_list<std::string_view> keys,
                 Fields*... fields) {
  // One slot for each output pointer, so `keys` must not be longer than `fields`. A shorter list
  // leaves an empty slot, which fails in ParseNumber.
  std::string_view values[sizeof...(Fields)];
  size_t i = 0;
  for (std::string_view key : keys) {
    if (!KeyValue(NextWord(&rest), key, &values[i++])) return false;
  }
  i = 0;
  // The fold over && runs from left to right and stops at the first failure, so values[i++] pairs
  // each text with the pointer in the same position.
  const bool parsed = (ParseNumber(values[i++], fields) && ...);
  return parsed && rest.empty();
}

// The last two fields are text, so they are cut off and read here, and the numbers in front go to
// ParseFields. `how` has to be a single word, since anything after it fails the line.
bool ParsePlacedLine(std::string_view rest, PlacedPiece* piece) {
  std::string_view damage, how;
  const size_t damage_at = rest.find(" damage=");
  if (damage_at == std::string_view::npos) return false;
  std::string_view tail = rest.substr(damage_at + 1);
  if (!KeyValue(NextWord(&tail), "damage", &damage) ||
      !KeyValue(NextWord(&tail), "how", &how) || !tail.empty() ||
      !ParseDamage(damage, &piece->damage))
    return false;
  piece->how = std::string(how);
  return ParseFields(rest.substr(0, damage_at),
                     {"offset", "length", "file-size", "kind"}, &piece->offset,
                     &piece->length, &piece->file_size, &piece->kind);
}

// The hash is in base 16 while ParseFields reads base 10, so it is taken off the end first. The
// orphan flag is not touched; ReadImageManifest sets it from the tag.
bool ParseRunLine(std::string_view rest, ExpectedRun* run) {
  const size_t hash_at = rest.rfind(" hash=");
  std::string_view hash;
  if (hash_at == std::string_view::npos ||
      !KeyValue(rest.substr(hash_at + 1), "hash", &hash) || hash.size() != 16 ||
      !ParseNumber(hash, &run->hash, 16))
    return false;
  return ParseFields(rest.substr(0, hash_at),
                     {"offset", "length", "frames", "generation"}, &run->offset,
                     &run->length, &run->frames, &run->generation);
}

}  // namespace

void WriteImageManifest(const ImageManifest& manifest, std::ostream& out) {
  out << kImageManifestTitle << '\n'
      << "image size=" << manifest.size << " seed=" << manifest.seed
      << " files=" << manifest.files << '\n';
  for (const PlacedPiece& piece : manifest.placed) {
    out << "placed offset=" << piece.offset << " length=" << piece.length
        << " file-size=" << piece.file_size << " kind=" << piece.kind
        << " damage=" << DamageName(piece.damage) << " how=" << piece.how
        << '\n';
  }
  for (const ExpectedRun& run : manifest.runs) {
    // 16 hex digits and the terminating zero. A hash of 0x2a becomes "000000000000002a", the fixed
    // width that ParseRunLine requires.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, run.hash);
    out << (run.orphan ? "orphan" : "carved") << " offset=" << run.offset
        << " length=" << run.length << " frames=" << run.frames
        << " generation=" << run.generation << " hash=" << hash << '\n';
  }
}

// Starts from an empty manifest. On false, *manifest holds what was read so far, including the
// entry of the bad line, so it should not be used.
bool ReadImageManifest(std::istream& in, ImageManifest* manifest,
                       std::string* error) {
  *manifest = ImageManifest();
  std::string line;
  size_t number = 0;
  bool image_seen = false;
  while (std::getline(in, line)) {
    ++number;
    // A file with CRLF line ends would otherwise keep the '\r' in its last field, and the parse
    // would fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest = line;
    // This also skips the title line, which is a comment to the reader.
    if (rest.empty() || rest[0] == '#') continue;
    const std::string_view tag = NextWord(&rest);
    // Stays false for an unknown tag, which is thus reported like a malformed line.
    bool parsed = false;
    if (tag == "image") {
      parsed = ParseFields(rest, {"size", "seed", "files"}, &manifest->size,
                           &manifest->seed, &manifest->files);
      image_seen = parsed;
    } else if (tag == "placed") {
      // The entry is added first and filled in place; the reference is used only within this step,
      // before the vector can grow again.
      parsed = ParsePlacedLine(rest, &manifest->placed.emplace_back());
    } else if (tag == "carved" || tag == "orphan") {
      ExpectedRun& run = manifest->runs.emplace_back();
      run.orphan = tag == "orphan";
      parsed = ParseRunLine(rest, &run);
    }
    if (!parsed) {
      *error = "line " + std::to_string(number) + ": bad " + std::string(tag) +
               " line";
      return false;
    }
  }
  if (image_seen) return true;
  *error = "line " + std::to_string(number + 1) + ": no image line";
  return false;
}

ManifestWriter::ManifestWriter(std::ostream& out) : out_(out) {
  out_ << kManifestTitle << '\n';
}

// The caller must follow this with exactly record.frame_count calls of AddFrame, or ReadManifest
// will refuse the text. The path goes last and unquoted because the reader takes everything after
// "path=" as the path.
void ManifestWriter::BeginFile(const FileRecord& record) {
  out_ << "file kind=" << record.kind << " damage=" << DamageName(record.damage)
       << " size=" << record.size << " damage-at=";
  if (record.damage_at == kNoDamage) {
    out_ << '-';
  } else {
    out_ << record.damage_at;
  }
  out_ << " prefix-end=" << record.prefix_end << " found=" << record.found
       << " frames=" << record.frame_count
       << " copy=" << (record.expect_copy ? 1 : 0)
       << " collected=" << (record.collected ? 1 : 0) << " path=" << record.path
       << '\n';
}

void ManifestWriter::AddFrame(const KeptFrame& frame) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, frame.hash);
  out_ << "frame " << frame.offset << ' ' << frame.size << ' ' << hash << '\n';
}

// Empty input is valid here and gives no records. On false, *records keeps the files read before
// the error.
bool ReadManifest(std::istream& in, std::vector<FileRecord>* records,
                  std::string* error) {
  records->clear();
  std::string line;
  size_t number = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  // True when the latest file has as many frame lines as its frames= field promised. It is asked
  // before the next file line and once more at the end, the two places where a file's list can
  // close.
  auto frames_complete = [&] {
    return records->empty() ||
           records->back().kept.size() == records->back().frame_count;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest = line;
    if (rest.empty() || rest[0] == '#') continue;
    const std::string_view tag = NextWord(&rest);
    if (tag == "file") {
      if (!frames_complete()) return fail("frame lines missing above");
      FileRecord record;
      if (!ParseFileLine(rest, &record)) return fail("bad file line");
      records->push_back(std::move(record));
    } else if (tag == "frame") {
      KeptFrame frame;
      // Refuses a frame before any file line, and one more than promised: after "frames=2" the
      // third frame line fails.
      if (records->empty() ||
          records->back().kept.size() >= records->back().frame_count)
        return fail("frame line without a file that expects it");
      if (!ParseFrameLine(rest, &frame)) return fail("bad frame line");
      records->back().kept.push_back(frame);
    } else {
      return fail("unknown line");
    }
  }
  // Missing frames at the end are reported for the line after the last one, where the next frame
  // should have been.
  ++number;
  if (!frames_complete()) return fail("frame lines missing at the end");
  return true;
}

}  // namespace frg::forge
