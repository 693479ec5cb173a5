#!/usr/bin/env bash
# Runs the same recovery job with the Linux frg-recover and with the Windows
# frg-recover.exe under Wine, on one tree made by frg-forge, and compares
# what they wrote:
#   - the same repaired files, byte for byte, except for a fresh file
#     header's time stamp and check word (bytes 12-55 of a copy that starts
#     with a fresh header; bytes 0-11 and 56 to the end must match);
#   - logs that differ only in the folder separator, the time stamp, the
#     lines that name a path (roots and Path lines), which are compared
#     relative to their roots, and the order of the folders and files:
#     each system lists a folder in its own order (Linux in its hash order,
#     Windows and Wine sorted by name), and the walk keeps that order, so
#     the per-file blocks of lines are compared as sets.
# The tree also holds a folder link that leads back to the root, made on
# this machine: both builds must pass it over (Wine shows it to the
# Windows program as a reparse point).
#
#   bash scripts/windows-compare.sh [BUILD] [MINGW_BUILD]
#        (default: build/ and build-mingw/ below the source tree, both built)
#
# Exit status 0 when everything matches, 1 on a difference, 2 when a
# program or Wine is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="${1:-$root/build}"
windows_build="${2:-$root/build-mingw}"
forge="$linux_build/tools/frg-forge"
linux_recover="$linux_build/cli/frg-recover"
windows_recover="$windows_build/cli/frg-recover.exe"

for program in "$forge" "$linux_recover" "$windows_recover"; do
  if [ ! -x "$program" ] && [ ! -f "$program" ]; then
    echo "windows-compare: no program at $program" >&2
    exit 2
  fi
done
if ! command -v wine >/dev/null; then
  echo "windows-compare: wine is not installed" >&2
  exit 2
fi

unset DISPLAY WAYLAND_DISPLAY
source "$root/scripts/wine-prefix.sh"
use_wine_prefix "$wine_console_prefix"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "windows-compare: $*" >&2; exit 1; }

# 1. The tree: every kind of damage, both generations, nested folders, and
#    a folder link back to the root.
"$forge" tree "$work/src" --files 60 --folders 9 --seed 42 --size 24M \
  --frame-data 0-40000 --damage mixed --manifest "$work/manifest.txt" >/dev/null
ln -s .. "$work/src/dir0001/loop"
mkdir -p "$work/out-linux" "$work/out-windows"

# 2. The two runs.
"$linux_recover" "$work/src" "$work/out-linux" >/dev/null 2>"$work/linux.err"
wine "$windows_recover" "Z:${work//\//\\}\\src" "Z:${work//\//\\}\\out-windows" \
  >/dev/null 2>"$work/windows.err" </dev/null

# 3. The same files in both destinations.
(cd "$work/out-linux" && find . -type f | sort) >"$work/files-linux"
(cd "$work/out-windows" && find . -type f | sort) >"$work/files-windows"
diff -u "$work/files-linux" "$work/files-windows" || fail "the file lists differ"
copies=0
fresh=0
while IFS= read -r file; do
  [ "$file" = ./RecoveryLog.txt ] && continue
  a="$work/out-linux/$file" b="$work/out-windows/$file"
  [ "$(stat -c %s "$a")" = "$(stat -c %s "$b")" ] || fail "$file: sizes differ"
  if cmp -s "$a" "$b"; then
    copies=$((copies + 1))
    continue
  fi
  # Only a fresh header may differ, and only in its time stamp and check
  # word: bytes 0-11 and 56 to the end are the same.
  cmp -s <(head -c 12 "$a") <(head -c 12 "$b") || fail "$file: bytes 0-11 differ"
  cmp -s <(tail -c +57 "$a") <(tail -c +57 "$b") || fail "$file: bytes from 56 on differ"
  copies=$((copies + 1))
  fresh=$((fresh + 1))
done <"$work/files-linux"
[ "$copies" -gt 0 ] || fail "no repaired copies to compare"

# 4. The logs: the Windows log with "\" turned into "/", both roots cut
#    from the lines that name paths, and the time stamp left out.
normalise() {  # log file, source root, destination root
  tr -d '\r' <"$1" | sed \
    -e 's|\\|/|g' \
    -e "s|^\(Source path: \)$2|\1<source>/|" \
    -e "s|^\(Destination path: \)$3|\1<dest>/|" \
    -e "s|^\(    Path: \)$2|\1<source>/|" \
    -e 's|^[0-9][0-9]\.[0-9][0-9] [0-9][0-9].[0-9][0-9].[0-9][0-9]  Starting Recovery$|<time>  Starting Recovery|'
}
# The lines of the run in order, each file's message prefixed with its
# folder and name, then those file lines sorted.
blocks() {
  awk '/^    Path: / { path = substr($0, 11); next }
       /^      File: / { file = substr($0, 13); next }
       /^        / { print "  [" path file "]" substr($0, 9); next }
       { print }' | awk '/^  \[/ { blocks[n++] = $0; next } { print }
       END { fflush(); for (i = 0; i < n; i++) print blocks[i] | "sort"
             close("sort") }'
}
normalise "$work/out-linux/RecoveryLog.txt" "$work/src/" "$work/out-linux/" \
  >"$work/log-linux"
normalise "$work/out-windows/RecoveryLog.txt" "Z:$work/src/" \
  "Z:$work/out-windows/" >"$work/log-windows"
blocks <"$work/log-linux" >"$work/blocks-linux"
blocks <"$work/log-windows" >"$work/blocks-windows"
diff -u "$work/blocks-linux" "$work/blocks-windows" || fail "the logs differ"
# Each folder is named once, ahead of its files, in both logs.
for log in "$work/log-linux" "$work/log-windows"; do
  [ "$(grep '^    Path: ' "$log" | sort | uniq -d)" = "" ] ||
    fail "a folder is named twice in $(basename "$log")"
done
grep -q '<source>/' "$work/log-linux" || fail "the roots were not recognised"
tail -n 1 "$work/log-linux" | grep -qx 'Recovery completed' ||
  fail "the run did not complete"

lines=$(wc -l <"$work/log-linux")
orders="the same order"
cmp -s "$work/log-linux" "$work/log-windows" || orders="each system's listing order"
echo "windows-compare: $copies repaired copies identical ($fresh with a fresh" \
  "header, equal apart from its time stamp and check word); logs of $lines" \
  "lines equal apart from separators, time stamp and roots (folders and" \
  "files in $orders)"
echo "windows-compare: $(grep -F 'Found ' "$work/log-linux" | sed 's/^ *//')"
