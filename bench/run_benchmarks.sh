#!/usr/bin/env bash
# Whole-run benchmarks of frg-recover against the copy limits of this
# machine: cp and cat of the same file, cp -r and find over the same tree.
# Makes its test files with frg-forge in $FRG_BENCH_DIR (default
# /tmp/frg-bench, about 10 GiB), runs each pair in alternation ROUNDS times
# (at least 5), and prints for each case the median times, the median of
# the pairs' ratios with the smallest and the largest ratio, and
# frg-recover's peak memory (GNU time).  Not part of the test run.
#
#   bash bench/run_benchmarks.sh [warm|cold|all|durable] [ROUNDS]
#
# warm, cold and all time the processing against the copy limits, so
# frg-recover runs there with --no-flush, as cp does not flush either.
# durable times the default run, which waits for the disk before it says
# it completed, against the same shell work made durable (cp && sync,
# cp -r && sync), warm and cold (cold where the cache can be dropped).
#
# Two shapes of file for each frame size: one whose file header is
# destroyed (the whole file is scanned) and one with a valid header, three
# intact frames and a 4 KiB gap (the copy begins with the intact prefix).
# warm: every input in the page cache, as for cp, cat and find; the warm
#       cases end with what the second processor gives (one thread on one
#       processor, the other processor busy, --check of 100,000 files).
# cold: the page cache dropped before every run of either command (needs
#       root: sync; echo 3 > /proc/sys/vm/drop_caches); skipped with a
#       message where the cache cannot be dropped.  The disk's cold read
#       rate (cp of a 1 GiB file from a dropped cache) is printed with the
#       machine line, so that figures from another machine can be read
#       against it: on a fast disk the processor sets the pace.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-all}"
rounds="${2:-5}"
case "$mode" in
  warm | cold | all | durable) ;;
  *) echo "usage: run_benchmarks.sh [warm|cold|all|durable] [ROUNDS]" >&2; exit 2 ;;
esac
((rounds >= 5)) || rounds=5
work="${FRG_BENCH_DIR:-/tmp/frg-bench}"
build="$root/build-bench"

bash "$root/scripts/deps.sh" test libbenchmark-dev time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFRG_BUILD_BENCH=ON -DFRG_BUILD_TESTS=OFF -DFRG_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
recover="$build/cli/frg-recover"
durable_recover="$recover"
forge="$build/tools/frg-forge"
walk="$build/bench/walk_bench"
prefix="$build/bench/prefix_shape"

mkdir -p "$work"
make_once() {  # make_once PATH COMMAND...: runs COMMAND unless PATH exists
  local path="$1"; shift
  mkdir -p "$(dirname "$path")"
  [ -e "$path" ] || "$@" >/dev/null
}
make_once "$work/f64k/big.frg" "$forge" file "$work/f64k/big.frg" --kind short \
  --damage bad-header --seed 3 --size 1G --frame-data 65536
# The durable cases need only the 64 KiB file and the 20k tree.
if [ "$mode" != durable ]; then
  make_once "$work/f200/big.frg" "$forge" file "$work/f200/big.frg" --kind short \
    --damage bad-header --seed 4 --size 1G --frame-data 200
  make_once "$work/p64k/big.frg" "$prefix" "$work/p64k/big.frg" 1024 65536 7
  make_once "$work/p200/big.frg" "$prefix" "$work/p200/big.frg" 1024 200 8
  if [ ! -e "$work/allI/allI.frg" ]; then
    mkdir -p "$work/allI"
    head -c 1073741824 /dev/zero | tr '\0' 'I' > "$work/allI/allI.frg"
  fi
  make_once "$work/f200x4/big.frg" "$forge" file "$work/f200x4/big.frg" --kind sized \
    --damage bad-header --seed 5 --size 4G --frame-data 200
  make_once "$work/tree100k" python3 "$root/bench/make_flat_tree.py" \
    "$work/tree100k" 100000 1000
  make_once "$work/small10k" "$forge" tree "$work/small10k" --files 10000 \
    --folders 100 --seed 6 --size 200M --frame-data 0-4000 --damage broken-chain
fi
make_once "$work/tree20k" "$forge" tree "$work/tree20k" --files 20000 \
  --folders 200 --seed 8 --size 1100M --frame-data 0-20000 --damage mixed

out="$work/out"
timed() {  # timed COMMAND...: prints "seconds peak_kib" of one run
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  tail -1 "$work/time.txt"
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Before each run: a fresh output folder, nothing left to write back, and
# in cold mode an empty page cache.
cold=0
prepare() {
  rm -rf "$out"; mkdir -p "$out"; sync
  if [ "$cold" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

# compare NAME "OURS" "BASELINE": runs both in alternation (each round
# starts with the other one), prints the median times, the median ratio of
# the pairs with the smallest and largest, and the peak memory.
compare() {
  local name="$1" ours="$2" base="$3" i a b
  local ta=() tb=() ratios=() peak=0
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
      prepare; read -r a p <<<"$(timed bash -c "$ours")"
      prepare; read -r b _ <<<"$(timed bash -c "$base")"
    else
      prepare; read -r b _ <<<"$(timed bash -c "$base")"
      prepare; read -r a p <<<"$(timed bash -c "$ours")"
    fi
    ta+=("$a"); tb+=("$b"); [ "$p" -gt "$peak" ] && peak="$p"
    ratios+=("$(awk "BEGIN {print $a / ($b > 0 ? $b : 0.001)}")")
  done
  a=$(printf '%s\n' "${ta[@]}" | median)
  b=$(printf '%s\n' "${tb[@]}" | median)
  local r lo hi
  r=$(printf '%s\n' "${ratios[@]}" | median)
  lo=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
  printf '%-40s %7.2f s %7.2f s %6.2fx  %5.2f-%-5.2f %7.1f MiB\n' "$name" \
    "$a" "$b" "$r" "$lo" "$hi" "$(awk "BEGIN {print $peak / 1024}")"
}

# The disk's cold read rate: cp of the 1 GiB file from a dropped cache.
cold_read_rate() {
  local times=() i t
  for ((i = 0; i < 3; i++)); do
    rm -rf "$out"; mkdir -p "$out"; sync; echo 3 >/proc/sys/vm/drop_caches
    read -r t _ <<<"$(timed cp "$work/f64k/big.frg" "$out/")"
    times+=("$t")
  done
  t=$(printf '%s\n' "${times[@]}" | median)
  awk "BEGIN {printf \"%.1f GB/s\", $(stat -c %s "$work/f64k/big.frg") / $t / 1e9}"
}

machine() {
  echo "machine: $(nproc) x $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/Mem:/ {print $2}') GiB," \
    "$(df -T "$work" | awk 'NR == 2 {print $2}') at $work, kernel $(uname -r);" \
    "medians of $rounds alternated pairs${1:+; $1}"
  printf '%-40s %9s %9s %7s  %-11s %11s\n' "case" "frg" "baseline" "ratio" \
    "min-max" "frg peak"
}

# The four files of both shapes and frame sizes, against cp.
file_cases() {
  local shape
  for shape in "f64k:64 KiB frames, header destroyed" \
               "p64k:64 KiB frames, intact prefix" \
               "f200:200 B frames, header destroyed" \
               "p200:200 B frames, intact prefix"; do
    compare "1 GiB, ${shape#*:} vs cp" "'$recover' --no-flush '$work/${shape%%:*}' '$out'" \
      "cp '$work/${shape%%:*}/big.frg' '$out/'"
  done
}

# What the second processor gives: the same file on one thread and one
# processor against cp on that processor, the same with the other
# processor kept busy (where the job takes no second thread), and the
# check of many small files against find.
second_processor_cases() {
  compare "1 GiB, 200 B frames, one processor vs cp" \
    "taskset -c 0 '$recover' --threads 1 --no-flush '$work/f200' '$out'" \
    "taskset -c 0 cp '$work/f200/big.frg' '$out/'"
  yes >/dev/null &
  local busy=$!
  compare "1 GiB, 200 B frames, other busy vs cp" \
    "'$recover' --no-flush '$work/f200' '$out'" "cp '$work/f200/big.frg' '$out/'"
  kill "$busy"
  compare "check 100k files/1k folders vs find" \
    "'$recover' --check '$work/tree100k'" \
    "find '$work/tree100k' -iname '*.frg' >/dev/null"
}

warm_cases() {
  # A warm page cache for every input, as for cp, cat and find.
  cold=0
  cat "$work"/f64k/big.frg "$work"/f200/big.frg "$work"/p64k/big.frg \
    "$work"/p200/big.frg "$work"/allI/allI.frg "$work"/f200x4/big.frg \
    >/dev/null
  find "$work/small10k" "$work/tree100k" "$work/tree20k" -type f \
    -exec cat {} + >/dev/null
  echo "== warm page cache"
  machine
  file_cases
  compare "1 GiB all \"I\" vs cat" "'$recover' --no-flush '$work/allI' '$out'" \
    "cat '$work/allI/allI.frg' >/dev/null"
  compare "tree 20k files, 1.1 GiB vs cp -r" "'$recover' --no-flush '$work/tree20k' '$out'" \
    "cp -r '$work/tree20k' '$out/'"
  compare "walk 100k files/1k folders vs find" "'$walk' '$work/tree100k/'" \
    "find '$work/tree100k' -name '*.frg' >/dev/null"
  compare "4 GiB, 200 B frames vs cp" "'$recover' --no-flush '$work/f200x4' '$out'" \
    "cp '$work/f200x4/big.frg' '$out/'"
  second_processor_cases

  local files start end
  files=$(find "$work/small10k" -iname '*.frg' | wc -l)
  rm -rf "$out"; mkdir -p "$out"
  start=$(date +%s.%N)
  "$recover" --no-flush "$work/small10k" "$out" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  printf 'salvage of %d small damaged files: %.0f files/s\n' "$files" \
    "$(awk "BEGIN {print $files / ($end - $start)}")"
}

cold_cases() {
  if [ "$(id -u)" -ne 0 ] || ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "== cold page cache: skipped, the page cache cannot be dropped here (needs root)"
    return
  fi
  echo "== cold page cache (dropped before every run of either command)"
  machine "the disk reads $(cold_read_rate) cold (cp of a 1 GiB file)"
  cold=1
  file_cases
  compare "1 GiB, 200 B frames, one thread vs cp" \
    "'$recover' --threads 1 --no-flush '$work/f200' '$out'" \
    "cp '$work/f200/big.frg' '$out/'"
  compare "tree 20k files, 1.1 GiB vs cp -r" "'$recover' --no-flush '$work/tree20k' '$out'" \
    "cp -r '$work/tree20k' '$out/'"
  cold=0
}

# The default run, durable, against cp and cp -r followed by sync: warm,
# then cold where the page cache can be dropped.
durable_cases() {
  local pass
  for pass in warm cold; do
    cold=0
    if [ "$pass" = cold ]; then
      if [ "$(id -u)" -ne 0 ] ||
         ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
        echo "== durable, cold: skipped, the page cache cannot be dropped here"
        return
      fi
      cold=1
    else
      cat "$work"/f64k/big.frg >/dev/null
      find "$work/tree20k" -type f -exec cat {} + >/dev/null
    fi
    echo "== durable, $pass page cache"
    machine "frg-recover as it ships (flushing); the baseline ends with sync"
    compare "1 GiB, 64 KiB frames vs cp && sync" \
      "'$durable_recover' '$work/f64k' '$out'" \
      "cp '$work/f64k/big.frg' '$out/' && sync"
    compare "tree 20k files, 1.1 GiB vs cp -r && sync" \
      "'$durable_recover' '$work/tree20k' '$out'" \
      "cp -r '$work/tree20k' '$out/' && sync"
  done
  cold=0
}

if [ "$mode" = durable ]; then
  durable_cases
  rm -rf "$out"
  exit 0
fi
if [ "$mode" != cold ]; then warm_cases; fi
if [ "$mode" != warm ]; then cold_cases; fi
rm -rf "$out"
