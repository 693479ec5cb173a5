#!/usr/bin/env bash
# Whole-run benchmarks of frg-recover against the copy limits of this
# machine: cp and cat of the same file, and find over the same tree.
# Makes its test files with frg-forge in $FRG_BENCH_DIR (default
# /tmp/frg-bench, about 7 GiB), runs each pair in alternation ROUNDS times
# with a warm page cache, and prints median times, their ratios and peak
# memory (GNU time).  Not part of the test run.
#
#   bash bench/run_benchmarks.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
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

out="$work/out"
timed() {  # timed COMMAND...: prints "seconds peak_kib" of one run
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  tail -1 "$work/time.txt"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# compare NAME "OURS" "BASELINE": alternates both, prints medians, ratio, peak
compare() {
  local name="$1" ours="$2" base="$3" i a b
  local ta=() tb=() peak=0
  for ((i = 0; i < rounds; i++)); do
    rm -rf "$out"; mkdir -p "$out"; sync
    read -r a p <<<"$(timed bash -c "$ours")"
    ta+=("$a"); [ "$p" -gt "$peak" ] && peak="$p"
    rm -rf "$out"; mkdir -p "$out"; sync
    read -r b _ <<<"$(timed bash -c "$base")"
    tb+=("$b")
  done
  a=$(printf '%s\n' "${ta[@]}" | median)
  b=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-34s %8.2f s %8.2f s %7.2fx %9d KiB\n' "$name" "$a" "$b" \
    "$(awk "BEGIN {print $a / $b}")" "$peak"
}

# A warm page cache for every input, as for cp, cat and find.
cat "$work"/f64k/big.frg "$work"/f200/big.frg "$work"/allI/allI.frg \
  "$work"/f200x4/big.frg >/dev/null
find "$work/small10k" "$work/tree100k" -type f -exec cat {} + >/dev/null
echo "machine: $(nproc) x $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/Mem:/ {print $2}') GiB," \
  "$(df -T "$work" | awk 'NR == 2 {print $2}') at $work, kernel $(uname -r); medians of $rounds rounds"
printf '%-34s %10s %10s %8s %13s\n' "case" "frg" "baseline" "ratio" "frg peak"
compare "1 GiB, 64 KiB frames vs cp" "'$recover' '$work/f64k' '$out'" \
  "cp '$work/f64k/big.frg' '$out/'"
compare "1 GiB, 200 B frames vs cp" "'$recover' '$work/f200' '$out'" \
  "cp '$work/f200/big.frg' '$out/'"
compare "1 GiB all \"I\" vs cat" "'$recover' '$work/allI' '$out'" \
  "cat '$work/allI/allI.frg' >/dev/null"
compare "walk 100k files/1k folders vs find" "'$walk' '$work/tree100k/'" \
  "find '$work/tree100k' -name '*.frg' >/dev/null"
rounds=3 compare "4 GiB, 200 B frames vs cp" "'$recover' '$work/f200x4' '$out'" \
  "cp '$work/f200x4/big.frg' '$out/'"

files=$(find "$work/small10k" -iname '*.frg' | wc -l)
rm -rf "$out"; mkdir -p "$out"
start=$(date +%s.%N)
"$recover" "$work/small10k" "$out" >/dev/null 2>&1
end=$(date +%s.%N)
printf 'salvage of %d small damaged files: %.0f files/s\n' "$files" \
  "$(awk "BEGIN {print $files / ($end - $start)}")"
rm -rf "$out"
