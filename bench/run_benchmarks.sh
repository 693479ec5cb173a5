#!/usr/bin/env bash
# Whole-run benchmarks of frg-recover against the copy limits of this
# machine: cp and cat of the same file, cp -r and find over the same tree.
# Makes its test files with frg-forge in $FRG_BENCH_DIR (default
# /tmp/frg-bench, about 8 GiB), runs each pair in alternation ROUNDS times,
# and prints median times, their ratios and frg-recover's peak memory (GNU
# time).  Not part of the test run.
#
#   bash bench/run_benchmarks.sh [warm|cold|all] [ROUNDS]
#
# warm: every input in the page cache, as for cp, cat and find.
# cold: the page cache dropped before every run of either command (needs
#       root: sync; echo 3 > /proc/sys/vm/drop_caches); skipped with a
#       message where the cache cannot be dropped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-all}"
rounds="${2:-5}"
case "$mode" in
  warm | cold | all) ;;
  *) echo "usage: run_benchmarks.sh [warm|cold|all] [ROUNDS]" >&2; exit 2 ;;
esac
work="${FRG_BENCH_DIR:-/tmp/frg-bench}"
build="$root/build-bench"

bash "$root/scripts/deps.sh" test libbenchmark-dev time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFRG_BUILD_BENCH=ON -DFRG_BUILD_TESTS=OFF -DFRG_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
recover="$build/cli/frg-recover"
forge="$build/tools/frg-forge"
walk="$build/bench/walk_bench"

mkdir -p "$work"
make_once() {  # make_once PATH COMMAND...: runs COMMAND unless PATH exists
  local path="$1"; shift
  mkdir -p "$(dirname "$path")"
  [ -e "$path" ] || "$@" >/dev/null
}
make_once "$work/f64k/big.frg" "$forge" file "$work/f64k/big.frg" --kind short \
  --damage bad-header --seed 3 --size 1G --frame-data 65536
make_once "$work/f200/big.frg" "$forge" file "$work/f200/big.frg" --kind short \
  --damage bad-header --seed 4 --size 1G --frame-data 200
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
make_once "$work/tree20k" "$forge" tree "$work/tree20k" --files 20000 \
  --folders 200 --seed 8 --size 1100M --frame-data 0-20000 --damage mixed

out="$work/out"
timed() {  # timed COMMAND...: prints "seconds peak_kib" of one run
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  tail -1 "$work/time.txt"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Before each run: a fresh output folder, nothing left to write back, and
# in cold mode an empty page cache.
cold=0
prepare() {
  rm -rf "$out"; mkdir -p "$out"; sync
  if [ "$cold" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

# compare NAME "OURS" "BASELINE": alternates both, prints medians, ratio, peak
compare() {
  local name="$1" ours="$2" base="$3" i a b
  local ta=() tb=() peak=0
  for ((i = 0; i < rounds; i++)); do
    prepare
    read -r a p <<<"$(timed bash -c "$ours")"
    ta+=("$a"); [ "$p" -gt "$peak" ] && peak="$p"
    prepare
    read -r b _ <<<"$(timed bash -c "$base")"
    tb+=("$b")
  done
  a=$(printf '%s\n' "${ta[@]}" | median)
  b=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-34s %8.2f s %8.2f s %7.2fx %9d KiB\n' "$name" "$a" "$b" \
    "$(awk "BEGIN {print $a / $b}")" "$peak"
}

machine() {
  echo "machine: $(nproc) x $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/Mem:/ {print $2}') GiB," \
    "$(df -T "$work" | awk 'NR == 2 {print $2}') at $work, kernel $(uname -r); medians of $rounds rounds"
  printf '%-38s %10s %10s %8s %13s\n' "case" "frg" "baseline" "ratio" "frg peak"
}

warm_cases() {
  # A warm page cache for every input, as for cp, cat and find.
  cold=0
  cat "$work"/f64k/big.frg "$work"/f200/big.frg "$work"/allI/allI.frg \
    "$work"/f200x4/big.frg >/dev/null
  find "$work/small10k" "$work/tree100k" "$work/tree20k" -type f \
    -exec cat {} + >/dev/null
  echo "== warm page cache"
  machine
  compare "1 GiB, 64 KiB frames vs cp" "'$recover' '$work/f64k' '$out'" \
    "cp '$work/f64k/big.frg' '$out/'"
  compare "1 GiB, 200 B frames vs cp" "'$recover' '$work/f200' '$out'" \
    "cp '$work/f200/big.frg' '$out/'"
  compare "1 GiB all \"I\" vs cat" "'$recover' '$work/allI' '$out'" \
    "cat '$work/allI/allI.frg' >/dev/null"
  compare "tree 20k files, 1.1 GiB vs cp -r" "'$recover' '$work/tree20k' '$out'" \
    "cp -r '$work/tree20k' '$out/'"
  compare "walk 100k files/1k folders vs find" "'$walk' '$work/tree100k/'" \
    "find '$work/tree100k' -name '*.frg' >/dev/null"
  rounds=3 compare "4 GiB, 200 B frames vs cp" "'$recover' '$work/f200x4' '$out'" \
    "cp '$work/f200x4/big.frg' '$out/'"

  local files start end
  files=$(find "$work/small10k" -iname '*.frg' | wc -l)
  rm -rf "$out"; mkdir -p "$out"
  start=$(date +%s.%N)
  "$recover" "$work/small10k" "$out" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  printf 'salvage of %d small damaged files: %.0f files/s\n' "$files" \
    "$(awk "BEGIN {print $files / ($end - $start)}")"
}

cold_cases() {
  if [ "$(id -u)" -ne 0 ] || ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "== cold page cache: skipped, the page cache cannot be dropped here (needs root)"
    return
  fi
  cold=1
  local rounds=$((rounds < 3 ? 3 : rounds))
  echo "== cold page cache (dropped before every run of either command)"
  machine
  compare "1 GiB, 64 KiB frames vs cp" "'$recover' '$work/f64k' '$out'" \
    "cp '$work/f64k/big.frg' '$out/'"
  compare "1 GiB, 200 B frames vs cp" "'$recover' '$work/f200' '$out'" \
    "cp '$work/f200/big.frg' '$out/'"
  compare "tree 20k files, 1.1 GiB vs cp -r" "'$recover' '$work/tree20k' '$out'" \
    "cp -r '$work/tree20k' '$out/'"
  cold=0
}

if [ "$mode" != cold ]; then warm_cases; fi
if [ "$mode" != warm ]; then cold_cases; fi
rm -rf "$out"
