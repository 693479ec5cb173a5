// VisibleText: control bytes written as "\xHH".
#include "recovery/base/visible_text.h"

#include <algorithm>
#include <cstdint>

namespace frg {

namespace {

// Spells out a text's control bytes in hexadecimal; a text without any is returned as it came.
bool IsControl(char c) {
  // Unsigned, or where char is signed a UTF-8 byte such as 0xC3 would be negative and count as
  // below 0x20.
  const auto byte = static_cast<uint8_t>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string VisibleText(const std::string& text) {
  if (std::none_of(text.begin(), text.end(), IsControl)) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (!IsControl(c)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<uint8_t>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

}  // namespace frg
