// Names as a file system that ignores letter case compares them: each
// letter in its upper-case form, as the case tables of such file systems
// (exFAT, FAT, NTFS, a case-folding ext4 folder) map it.  Two names whose
// folded forms are equal may reach one file there; on a file system that
// keeps letter case they are two names.
//
// Paths are UTF-8 (the engine's text on every system); a byte that is not
// part of a well-formed UTF-8 character is kept as it is.  Where the
// system cannot map other letters, ASCII letters are still folded.
//
// Any thread.
#ifndef FRG_PLATFORM_NAME_FOLD_H_
#define FRG_PLATFORM_NAME_FOLD_H_

#include <string>
#include <string_view>

namespace plat {

std::string FoldedName(std::string_view name);

}  // namespace plat

#endif  // FRG_PLATFORM_NAME_FOLD_H_
