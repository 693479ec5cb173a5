// The plain model of reading a carve's log back, from the log's words as
// the carve writes them (carve_job.cc) and the guide describes them.
#include "tests/reference_carve_log.h"

#include <string>
#include <vector>

#include "recovery/carve/image_fingerprint.h"

namespace frg::test {

namespace {

// The lines of `text`, each with its CR where it has one.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string WithoutCr(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// "17.12 10:00:00  Starting Carve", any byte between the time's parts.
bool IsStart(const std::string& line) {
  const std::string words = "  Starting Carve";
  if (line.size() != 14 + words.size() || line.substr(14) != words)
    return false;
  for (const size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 12, 13})
    if (!Digit(line[i])) return false;
  return line[2] == '.' && line[5] == ' ';
}

bool Hex(char c) {
  return Digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "0x" and 16 hexadecimal digits.
bool Offset(const std::string& text, uint64_t* value) {
  if (text.size() != 18 || text[0] != '0' || text[1] != 'x') return false;
  for (size_t i = 2; i < 18; ++i)
    if (!Hex(text[i])) return false;
  *value = std::stoull(text.substr(2), nullptr, 16);
  return true;
}

bool Begins(const std::string& line, const std::string& words,
            std::string* rest) {
  if (line.compare(0, words.size(), words) != 0) return false;
  *rest = line.substr(words.size());
  return true;
}

void Take(const std::string& line, LastCarve* last) {
  std::string rest;
  if (Begins(line, "Image: ", &rest)) {
    last->image = rest;
    last->of_stream = rest == "- (standard input)";
  } else if (Begins(line, "Image fingerprint: ", &rest)) {
    ImageFingerprint fingerprint;
    last->fingerprint.reset();
    if (ParseFingerprint(rest, &fingerprint)) last->fingerprint = fingerprint;
  } else if (Begins(line, "Range: ", &rest)) {
    const size_t to = rest.find(" to ");
    if (to != std::string::npos) {
      Offset(rest.substr(0, to), &last->range_from);
      Offset(rest.substr(to + 4), &last->range_to);
    }
  } else if (line == "Carve completed") {
    last->completed = true;
  } else if (Begins(line, "  Carve stopped: resume from ", &rest)) {
    last->stopped = true;
    last->resume_text = rest;
    last->resume_well_formed = Offset(rest, &last->resume_from);
  }
}

// The opening lines of a block are all there: the destination's line, the
// last of them, is there, and no line up to it holds a zero byte (what a
// cut leaves where it lost written bytes).
bool OpeningLinesWhole(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find('\0') != std::string::npos) return false;
    if (line.rfind("Destination path: ", 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<LastCarve> ReferenceLastCarve(std::string_view text,
                                            size_t longest_line) {
  const std::vector<std::string> lines = Lines(text);
  size_t end = lines.size();
  for (size_t start = lines.size(); start-- > 0;) {
    if (!IsStart(WithoutCr(lines[start]))) continue;
    LastCarve last;
    std::vector<std::string> taken;
    for (size_t i = start + 1; i < end; ++i)
      if (lines[i].size() <= longest_line) taken.push_back(WithoutCr(lines[i]));
    for (const std::string& line : taken) Take(line, &last);
    if (!last.image.empty() && OpeningLinesWhole(taken)) return last;
    end = start;
  }
  return std::nullopt;
}

}  // namespace frg::test
