#!/usr/bin/env bash
# Builds the engine, the runner and their tests with ThreadSanitizer and
# runs the tests that drive whole jobs on their worker thread while another
# thread polls the counters and stops them (repairs, checks and carves).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" test
(cd "$root" && cmake --preset tsan >/dev/null)
cmake --build "$root/build-tsan" -j "$(nproc)" --target engine_tests \
  runner_tests frg-recover
cd "$root/build-tsan"
ctest --output-on-failure --no-tests=error -j "$(nproc)" \
  -R 'WorkThread|Faults|Cli|Refusals|Signals|Salvage|KeptBytes|CheckAgainstRepair|Check/|ReportTest|Destination|SecondInterrupt|CarveJob|Carve\.|CarveDevice|CarveHalves|Threads\.'
