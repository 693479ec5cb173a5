#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one
# for SECONDS (default 600) from the seed corpus in fuzz/corpus.  New inputs
# go to a scratch folder, not into the repository.  Exits non-zero on a
# finding, which libFuzzer leaves as crash-* in the scratch folder.
#
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
scratch="${FRG_FUZZ_DIR:-/tmp/frg-fuzz-runs}"
bash "$root/scripts/deps.sh" test
(cd "$root" && cmake --preset fuzz >/dev/null)
cmake --build "$root/build-fuzz" -j "$(nproc)"

for target in frame_scan_fuzz salvage_fuzz carve_scan_fuzz carve_log_fuzz; do
  corpus="$scratch/${target%_fuzz}"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  (cd "$scratch" && "$root/build-fuzz/fuzz/$target" -max_total_time="$seconds" \
    -max_len=65536 -print_final_stats=1 "$corpus" \
    "$root/fuzz/corpus/${target%_fuzz}" 2>&1 | grep -E "^(#|Done|stat::|==)" | tail -6)
done
