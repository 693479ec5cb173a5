// Folded names on POSIX systems: each UTF-8 character through the C
// library's upper-case mapping of the "C.UTF-8" locale, held for the
// process; ASCII alone where that locale is missing.
#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "platform/name_fold.h"

namespace plat {
namespace {

// The locale whose character mapping folds, or 0 where none of the
// names below exists.  Made once; never freed, since any thread may fold
// until the process ends.
locale_t FoldLocale() {
  static const locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (const locale_t made = ::newlocale(LC_CTYPE_MASK, name, locale_t{}))
        return made;
    return locale_t{};
  }();
  return locale;
}

// The character that starts at `text[*at]` when it is well-formed UTF-8
// (no overlong form, no surrogate, at most U+10FFFF), with *at moved past
// it; else -1 and *at unmoved.
int32_t DecodeAt(std::string_view text, size_t* at) {
  const auto byte = [&](size_t i) { return uint8_t(text[*at + i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  int32_t code = 0;
  int32_t least = 0;
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - *at < length) return -1;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return -1;
  *at += length;
  return code;
}

void Encode(int32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(char(code));
  } else if (code < 0x800) {
    out->push_back(char(0xC0 | (code >> 6)));
    out->push_back(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(char(0xE0 | (code >> 12)));
    out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(char(0x80 | (code & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (code >> 18)));
    out->push_back(char(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(char(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::string FoldedName(std::string_view name) {
  const locale_t locale = FoldLocale();
  std::string folded;
  folded.reserve(name.size());
  size_t at = 0;
  while (at < name.size()) {
    const int32_t code = DecodeAt(name, &at);
    if (code < 0) {
      folded.push_back(name[at++]);
    } else if (code < 0x80 || locale == locale_t{}) {
      if (code >= 'a' && code <= 'z')
        folded.push_back(char(code - 'a' + 'A'));
      else
        Encode(code, &folded);
    } else {
      const wint_t upper = ::towupper_l(wint_t(code), locale);
      // A mapping out of the characters UTF-8 can carry is not taken.
      Encode(upper <= 0x10FFFF && (upper < 0xD800 || upper > 0xDFFF)
                 ? int32_t(upper)
                 : code,
             &folded);
    }
  }
  return folded;
}

}  // namespace plat
