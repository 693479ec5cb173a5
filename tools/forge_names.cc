// Names and small parsers of the sample maker: damage kinds, frame data
// ranges, and the rule by which the tree walk takes a file.
#include <charconv>

#include "recovery/base/fragment_format.h"
#include "tools/forge.h"

namespace frg::forge {
namespace {

// One table serves both directions: DamageName scans it by kind and ParseDamage by text, so a kind
// added here is both printed and accepted under the same word.
struct DamageEntry {
  Damage damage;
  const char* name;
};
constexpr DamageEntry kDamageNames[] = {
    {Damage::kNone, "none"},
    {Damage::kBrokenChain, "broken-chain"},
    {Damage::kBadHeader, "bad-header"},
    {Damage::kSizePastEnd, "size-past-end"},
    {Damage::kTruncatedTail, "truncated-tail"},
    {Damage::kOversizedFrame, "oversized-frame"},
};

// A whole decimal number that fits 32 bits.
bool ParseUint32(std::string_view text, uint32_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // An unsigned from_chars takes no sign, space or 0x prefix and reports overflow, so 4294967296
  // fails. It stops quietly at the first non-digit, so "12x" is refused only by comparing stop
  // with end.
  auto [stop, problem] = std::from_chars(text.data(), end, *value);
  return problem == std::errc() && stop == end;
}

}  // namespace

const char* DamageName(Damage damage) {
  for (const DamageEntry& entry : kDamageNames) {
    if (entry.damage == damage) return entry.name;
  }
  return "?";
}

// The match is exact, case included; on failure *damage keeps its old value.
bool ParseDamage(std::string_view text, Damage* damage) {
  for (const DamageEntry& entry : kDamageNames) {
    if (text == entry.name) {
      *damage = entry.damage;
      return true;
    }
  }
  return false;
}

bool ParseDataRange(std::string_view text, DataRange* range,
                    std::string* error) {
  // Splitting at the first dash leaves "2-3" as the maximum of "1-2-3", and an empty minimum for
  // "-5"; ParseUint32 refuses both.
  const size_t dash = text.find('-');
  DataRange parsed;
  const bool numbers =
      dash == std::string_view::npos
          ? ParseUint32(text, &parsed.min)
          : ParseUint32(text.substr(0, dash), &parsed.min) &&
                ParseUint32(text.substr(dash + 1), &parsed.max);
  // A lone N means the range N-N.
  if (dash == std::string_view::npos) parsed.max = parsed.min;
  if (!numbers) {
    *error = "frame data size must be N or MIN-MAX, not \"" +
             std::string(text) + "\"";
    return false;
  }
  if (!parsed.IsValid()) {
    *error = "frame data size must satisfy MIN <= MAX <= " +
             std::to_string(MaxFrameData) + ", not \"" + std::string(text) +
             "\"";
    return false;
  }
  *range = parsed;
  return true;
}

// Only the last path component counts, so "dir0004.frg/f0001.txt" is judged as "f0001.txt".
bool IsFragmentPath(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return IsFragmentName(
      slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace frg::forge
