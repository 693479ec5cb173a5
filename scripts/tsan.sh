#!/usr/bin/env bash
# Builds the engine, the runner and their tests with ThreadSanitizer and
# runs the tests that drive whole jobs on their worker thread while another
# thread polls the counters and stops them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" test
(cd "$root" && cmake --preset tsan >/dev/null)
cmake --build "$root/build-tsan" -j "$(nproc)" --target work_thread_test \
  fault_test cli_test salvage_test check_test frg-recover
cd "$root/build-tsan"
ctest --output-on-failure -j "$(nproc)" \
  -R 'WorkThread|Faults|Cli|Refusals|Signals|Salvage|CheckAgainstRepair|Check/|ReportTest'
