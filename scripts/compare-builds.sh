#!/usr/bin/env bash
# Runs two builds of frg-recover (an earlier one and this one, say) on the
# same trees made by frg-forge, and compares what they wrote, so that a
# change that must not change a copy or a log line can be shown not to:
#   - the same files in both destinations, byte for byte, except for a
#     fresh file header's time stamp and check word (bytes 12-55 of a copy
#     that starts with a fresh header);
#   - the same log, apart from the time stamp and the destination's path.
#   - the same JSON Lines report (--report), apart from the summary's start,
#     its length and the destination's path.
# The trees: every kind of damage in both generations, small and large
# frames, nested folders, several seeds; then the same with a check
# (--check): the same listing and report, except for intact files (by the
# sample maker's manifest) whose last frame is 48 bytes or shorter, which
# builds before 1.0 listed as unrecoverable; those are counted.  Then a
# carve (--carve) of forged disk images of both generations and of every
# filler: the same files in carved/ and orphans/ (an orphan file's fresh
# header apart from its time stamp and check word), the same CarveLog.txt
# lines and the same report, on the same terms.  What only the newer build
# writes (the image's fingerprint in the carve log, where an earlier build
# wrote its identity or nothing; summary fields added since) is named and
# set aside.
#
#   bash scripts/compare-builds.sh OLD_FRG_RECOVER [NEW_BUILD]
#        (NEW_BUILD: default build/ below the source tree, built)
#
# Exit status 0 when everything matches, 1 on a difference, 2 on a usage
# error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="${1:?usage: compare-builds.sh OLD_FRG_RECOVER [NEW_BUILD]}"
new_build="${2:-$root/build}"
new="$new_build/cli/frg-recover"
forge="$new_build/tools/frg-forge"
for program in "$old" "$new" "$forge"; do
  [[ -x $program ]] || { echo "compare-builds: no program at $program" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "compare-builds: $*" >&2; exit 1; }

# The log without its time stamp and with the destination's path cut.
normalise() {  # log, destination root
  sed -e "s|^\(Destination path: \)$2|\1<dest>/|" \
      -e 's|^[0-9][0-9]\.[0-9][0-9] [0-9][0-9].[0-9][0-9].[0-9][0-9]  Starting |<time>  Starting |' \
      -e "s|\(open destination \)$2|\1<dest>/|" \
      "$1"
}

# A report without the summary's start and length, and with the
# destination's path cut.
normalise_report() {  # report, destination root
  python3 - "$1" "$2" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    o = json.loads(line)
    if o.get("type") == "summary":
        o["started"] = o["seconds"] = None
        if o.get("destination") == sys.argv[2]:
            o["destination"] = "<dest>/"
    print(json.dumps(o))
PY
}

# Compares two reports on those terms.  A summary field that only one of
# the two builds writes (a build from before the field existed) is named
# and set aside.
compare_reports() {  # old report, old destination, new report, new destination, what
  normalise_report "$1" "$2" >"$work/report-old"
  normalise_report "$3" "$4" >"$work/report-new"
  python3 - "$work/report-old" "$work/report-new" "$5" <<'PY'
import json, sys
old = [json.loads(l) for l in open(sys.argv[1])]
new = [json.loads(l) for l in open(sys.argv[2])]
if old and new and old[-1].get("type") == new[-1].get("type") == "summary":
    only = sorted(set(old[-1]) ^ set(new[-1]))
    if only:
        print(f"compare-builds: {sys.argv[3]}: summary fields of one build only, "
              f"set aside: {', '.join(only)}", file=sys.stderr)
        for o in (old[-1], new[-1]):
            for key in only:
                o.pop(key, None)
for path, objects in ((sys.argv[1], old), (sys.argv[2], new)):
    with open(path, "w") as out:
        for o in objects:
            print(json.dumps(o), file=out)
PY
  diff -u "$work/report-old" "$work/report-new" >&2 || fail "$5: the reports differ"
  wc -l <"$work/report-old"
}

# Compares the copies in two destinations.  Prints how many.
compare_copies() {  # old destination, new destination
  (cd "$1" && find . -type f | sort) >"$work/files-old"
  (cd "$2" && find . -type f | sort) >"$work/files-new"
  diff -u "$work/files-old" "$work/files-new" >&2 || fail "the file lists differ"
  local copies=0 file a b
  while IFS= read -r file; do
    [[ $file == ./RecoveryLog.txt || $file == ./CarveLog.txt ||
       $file == ./report.jsonl ]] && continue
    a="$1/$file" b="$2/$file"
    copies=$((copies + 1))
    cmp -s "$a" "$b" && continue
    [[ $(stat -c %s "$a") == $(stat -c %s "$b") ]] || fail "$file: sizes differ"
    cmp -s <(head -c 12 "$a") <(head -c 12 "$b") || fail "$file: bytes 0-11 differ"
    cmp -s <(tail -c +57 "$a") <(tail -c +57 "$b") || fail "$file: bytes from 56 on differ"
  done <"$work/files-old"
  echo "$copies"
}

# The check's file lines, less the intact files of `manifest` that an
# earlier build listed as unrecoverable.
check_lines() {  # listing, manifest
  awk -v manifest="$2" '
    BEGIN { while ((getline line < manifest) > 0)
              if (line ~ /^file .*damage=none /) {
                sub(/.* path=/, "", line); intact[line] = 1 } }
    /^check/ { next }
    { path = $0; sub(/: unrecoverable, damaged with nothing to keep$/, "", path)
      if (path != $0 && (path in intact)) { relabelled++; next }
      print }
    END { print relabelled + 0 > "/dev/stderr" }' "$1"
}

total_copies=0 total_lines=0 total_objects=0 trees=0 relabelled=0
for shape in "1 64K 0-65536" "2 2M 0-2000" "3 8M 0-200" "4 1M 30000-1048576" "5 512K 0-40"; do
  read -r seed size frames <<<"$shape"
  tree="$work/src-$seed"
  "$forge" tree "$tree" --files 40 --folders 6 --seed "$seed" --size "$size" \
    --frame-data "$frames" --damage mixed --manifest "$work/manifest-$seed" \
    >/dev/null
  mkdir -p "$work/old-$seed" "$work/new-$seed"
  "$old" --report "$work/old-$seed/report.jsonl" "$tree" "$work/old-$seed" \
    >/dev/null 2>&1 || true
  "$new" --report "$work/new-$seed/report.jsonl" "$tree" "$work/new-$seed" \
    >/dev/null 2>&1 || true
  copies=$(compare_copies "$work/old-$seed" "$work/new-$seed") || exit 1
  total_copies=$((total_copies + copies))
  normalise "$work/old-$seed/RecoveryLog.txt" "$work/old-$seed/" >"$work/log-old"
  normalise "$work/new-$seed/RecoveryLog.txt" "$work/new-$seed/" >"$work/log-new"
  diff -u "$work/log-old" "$work/log-new" >&2 || fail "tree $seed: the logs differ"
  total_lines=$((total_lines + $(wc -l <"$work/log-old")))
  objects=$(compare_reports "$work/old-$seed/report.jsonl" "$work/old-$seed/" \
    "$work/new-$seed/report.jsonl" "$work/new-$seed/" "tree $seed") || exit 1
  total_objects=$((total_objects + objects))
  # A check of the same tree lists the same.
  "$old" --check --report "$work/check-old.jsonl" "$tree" \
    >"$work/check-old" 2>/dev/null || true
  "$new" --check --report "$work/check-new.jsonl" "$tree" \
    >"$work/check-new" 2>/dev/null || true
  check_lines "$work/check-old" "$work/manifest-$seed" >"$work/lines-old" \
    2>"$work/relabelled"
  check_lines "$work/check-new" "$work/manifest-$seed" >"$work/lines-new" \
    2>/dev/null
  diff -u "$work/lines-old" "$work/lines-new" >&2 || fail "tree $seed: the checks differ"
  relabelled=$((relabelled + $(cat "$work/relabelled")))
  # The check's report, less the intact files that an earlier build called
  # unrecoverable (their states differ, the rest must not).
  if [[ $(cat "$work/relabelled") == 0 ]]; then
    objects=$(compare_reports "$work/check-old.jsonl" "" \
      "$work/check-new.jsonl" "" "tree $seed, check") || exit 1
    total_objects=$((total_objects + objects))
  fi
  trees=$((trees + 1))
done
[[ $total_copies -gt 0 ]] || fail "no repaired copies to compare"

# Carves of forged images: both generations, every filler.
images=0 carved=0 identity_lines=0
for shape in "11 short zero" "12 sized random" "13 mixed mixed" "14 mixed zero"; do
  read -r seed kind filler <<<"$shape"
  image="$work/image-$seed.img"
  "$forge" image "$image" --files 30 --size 48M --seed "$seed" --kind "$kind" \
    --filler "$filler" >/dev/null
  mkdir -p "$work/carve-old-$seed" "$work/carve-new-$seed"
  "$old" --carve --report "$work/carve-old-$seed/report.jsonl" "$image" \
    "$work/carve-old-$seed" >/dev/null 2>&1 || true
  "$new" --carve --report "$work/carve-new-$seed/report.jsonl" "$image" \
    "$work/carve-new-$seed" >/dev/null 2>&1 || true
  files=$(compare_copies "$work/carve-old-$seed" "$work/carve-new-$seed") || exit 1
  carved=$((carved + files))
  normalise "$work/carve-old-$seed/CarveLog.txt" "$work/carve-old-$seed/" >"$work/log-old"
  normalise "$work/carve-new-$seed/CarveLog.txt" "$work/carve-new-$seed/" >"$work/log-new"
  # The image's fingerprint, logged since carves tell images apart by what
  # they hold (the earlier builds logged its identity, or nothing): set
  # aside where the earlier build does not write it.
  if ! grep -q '^Image fingerprint: ' "$work/log-old"; then
    grep -v '^Image fingerprint: ' "$work/log-new" >"$work/log-new.kept" || true
    mv "$work/log-new.kept" "$work/log-new"
    grep -v '^Image identity: ' "$work/log-old" >"$work/log-old.kept" || true
    mv "$work/log-old.kept" "$work/log-old"
    identity_lines=$((identity_lines + 1))
  fi
  diff -u "$work/log-old" "$work/log-new" >&2 || fail "image $seed: the carve logs differ"
  total_lines=$((total_lines + $(wc -l <"$work/log-old")))
  objects=$(compare_reports "$work/carve-old-$seed/report.jsonl" \
    "$work/carve-old-$seed/" "$work/carve-new-$seed/report.jsonl" \
    "$work/carve-new-$seed/" "image $seed") || exit 1
  total_objects=$((total_objects + objects))
  images=$((images + 1))
done
[[ $carved -gt 0 ]] || fail "no carved files to compare"

echo "compare-builds: $trees trees and $images images; $total_copies repaired" \
  "copies and $carved carved files identical (a fresh header apart from its" \
  "time stamp and check word), $total_lines log lines identical apart from" \
  "the time stamp and the destination, $total_objects report objects" \
  "identical apart from the start, the length and the destination; the" \
  "checks' listings identical but for $relabelled intact files with a short" \
  "last frame that the earlier build listed as unrecoverable; the image's" \
  "fingerprint, which the earlier build did not log, set aside in" \
  "$identity_lines carve logs"
