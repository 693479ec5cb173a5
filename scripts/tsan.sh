#!/usr/bin/env bash
# Builds the engine, the runner and their tests with ThreadSanitizer and
# runs the tests that drive whole jobs on their worker thread while another
# thread polls the counters and stops them (repairs, checks and carves).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" test
(cd "$root" && cmake --preset tsan >/dev/null)
cmake --build "$root/build-tsan" -j "$(nproc)" --target work_thread_test \
  work_thread_faults_test frg_recover_test frg_recover_edges_test \
  file_salvage_test check_sink_test image_carver_test \
  frg_recover_carve_test frg-recover
cd "$root/build-tsan"
ctest --output-on-failure -j "$(nproc)" \
  -R 'WorkThread|Faults|Cli|Refusals|Signals|Salvage|CheckAgainstRepair|Check/|ReportTest|Destination|SecondInterrupt|CarveJob|Carve\.|CarveDevice'
