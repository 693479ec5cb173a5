#!/usr/bin/env bash
# The carve of a disk image against the speed of reading the image:
# frg-recover --carve of a 4 GiB image forged with a few hundred fragment
# files (random filler, so every byte lies on the disk) against
# `cat IMAGE > /dev/null`, run in alternation ROUNDS times, warm and cold.
# Prints the median time of each with its spread (fastest and slowest
# run), their ratio, the disk's cold read rate and frg-recover's peak
# memory (GNU time).  Checks first that the carve finds every file of the
# image's manifest.  Not part of the test run.
#
#   bash bench/carve_bench.sh [warm|cold|all|durable] [ROUNDS]
#
# warm, cold and all time the carve's processing against the read of the
# image, so the carve runs there with --no-flush.  durable times the carve
# as it ships (every file flushed before it is named, the log before
# "Carve completed") against the same carve unflushed followed by sync,
# the write-back that the disk needs anyway, warm and cold.
#
# warm: the image in the page cache before every run of either command;
#       then on one thread (--threads 1), with the other processor kept
#       busy (yes >/dev/null), and the image on standard input against
#       `cat IMAGE | cat >/dev/null`.
# cold: the page cache dropped before every run of either command (needs
#       root: sync; echo 3 > /proc/sys/vm/drop_caches); skipped with a
#       message where the cache cannot be dropped.
# The image (about 4 GiB) stays in $FRG_BENCH_DIR/carve (default
# /tmp/frg-bench/carve) for the next run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-all}"
rounds="${2:-5}"
case "$mode" in
  warm | cold | all | durable) ;;
  *) echo "usage: carve_bench.sh [warm|cold|all|durable] [ROUNDS]" >&2; exit 2 ;;
esac
work="${FRG_BENCH_DIR:-/tmp/frg-bench}/carve"
build="$root/build-bench"

bash "$root/scripts/deps.sh" test libbenchmark-dev time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFRG_BUILD_BENCH=ON -DFRG_BUILD_TESTS=OFF -DFRG_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target frg-recover frg-forge >/dev/null
recover="$build/cli/frg-recover"
forge="$build/tools/frg-forge"

mkdir -p "$work"
image="$work/disk-4g.img"
manifest="$work/disk-4g.txt"
out="$work/out"
if [ ! -e "$image" ] || [ ! -e "$manifest" ]; then
  "$forge" image "$image" --size 4G --files 300 --seed 7 --filler random \
    --manifest "$manifest" >/dev/null
fi
size=$(stat -c %s "$image")

# Before each run: a fresh destination, nothing left to write back, and in
# cold mode an empty page cache.
cold=0
prepare() {
  rm -rf "$out"; mkdir -p "$out"; sync
  if [ "$cold" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

# The carve finds what the manifest lists: the same file names.
check_carve() {
  prepare
  "$recover" --carve "$image" "$out" >/dev/null 2>&1 || true
  local expected found
  expected=$(awk '/^(carved|orphan) / {split($2, o, "="); d = $1 == "carved" ? "carved" : "orphans";
    printf "%s/%016X.FRG\n", d, o[2]}' "$manifest" | sort)
  found=$(cd "$out" && find carved orphans -name '*.FRG' | sort)
  if [ "$expected" = "$found" ]; then
    echo "check: the carve found all $(wc -l <<<"$expected") files of the manifest"
  else
    echo "check: the carve differs from the manifest:" >&2
    diff <(echo "$expected") <(echo "$found") | head >&2
    exit 1
  fi
}

# timed COMMAND...: "seconds peak_kib" of one run.
timed() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  tail -1 "$work/time.txt"
}
# stats: "median min max" of the numbers on standard input.
stats() {
  sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)], a[1], a[NR]}'
}

# compare LABEL [OURS BASELINE]: alternates the carve (unflushed) and cat,
# or the two commands given, and prints one row.
compare() {
  local label="$1" i a b p peak=0 ta=() tb=()
  local ours="${2:-'$recover' --no-flush --carve '$image' '$out'}"
  local base="${3:-cat '$image' >/dev/null}"
  for ((i = 0; i < rounds; i++)); do
    prepare
    read -r a p <<<"$(timed bash -c "$ours")"
    ta+=("$a"); [ "$p" -gt "$peak" ] && peak="$p"
    prepare
    read -r b _ <<<"$(timed bash -c "$base")"
    tb+=("$b")
  done
  read -r am amin amax <<<"$(printf '%s\n' "${ta[@]}" | stats)"
  read -r bm bmin bmax <<<"$(printf '%s\n' "${tb[@]}" | stats)"
  printf '%-5s %6.2f s (%.2f-%.2f) %8.2f s (%.2f-%.2f) %7.2fx %8.1f MiB\n' \
    "$label" "$am" "$amin" "$amax" "$bm" "$bmin" "$bmax" \
    "$(awk "BEGIN {print $am / $bm}")" "$(awk "BEGIN {print $peak / 1024}")"
  last_cat_median="$bm"
}

echo "machine: $(nproc) x $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/Mem:/ {print $2}') GiB," \
  "$(df -T "$work" | awk 'NR == 2 {print $2}') at $work, kernel $(uname -r)"
echo "image: $size bytes, $(grep -c '^placed ' "$manifest") pieces," \
  "$(grep -c '^carved ' "$manifest") carved and $(grep -c '^orphan ' "$manifest") orphan files expected;" \
  "medians of $rounds alternated pairs (fastest-slowest)"
check_carve
if [ "$mode" = durable ]; then
  printf '%-5s %22s %22s %8s %12s\n' "cache" "carve (flushing)" \
    "--no-flush && sync" "ratio" "peak memory"
  cold=0
  cat "$image" >/dev/null
  compare warm "'$recover' --carve '$image' '$out'" \
    "'$recover' --no-flush --carve '$image' '$out' && sync"
  if [ "$(id -u)" -eq 0 ] && { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    cold=1
    compare cold "'$recover' --carve '$image' '$out'" \
      "'$recover' --no-flush --carve '$image' '$out' && sync"
  fi
  rm -rf "$out"
  exit 0
fi
printf '%-5s %22s %22s %8s %12s\n' "cache" "frg-recover --carve" "cat >/dev/null" "ratio" "peak memory"
if [ "$mode" != cold ]; then
  cold=0
  cat "$image" >/dev/null
  compare warm
  # On one thread; with the other processor kept busy (the carve then
  # takes no second thread); the image on standard input, against a pipe
  # into cat.
  compare one "'$recover' --threads 1 --no-flush --carve '$image' '$out'"
  yes >/dev/null &
  busy=$!
  compare busy
  kill "$busy"
  compare pipe "cat '$image' | '$recover' --no-flush --carve - '$out'" \
    "cat '$image' | cat >/dev/null"
fi
if [ "$mode" != warm ]; then
  if [ "$(id -u)" -ne 0 ] || ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "cold: skipped, the page cache cannot be dropped here (needs root)"
  else
    cold=1
    compare cold
    echo "the disk's cold read rate (cat): $(awk "BEGIN {printf \"%.0f\", $size / $last_cat_median / 1048576}") MiB/s"
  fi
fi
rm -rf "$out"
