#!/usr/bin/env bash
# Checks that the shipped programs hold no test code: no symbol of the
# tests' namespace, their disk that fails on purpose, or any fault seam.
#
#   no_test_code.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  found=$(nm -C "$program" | grep -E 'frg::test::|FaultyDisk|[Ff]ault[_ ]?[Ss]eam|plat::fault' || true)
  if [[ -n $found ]]; then
    echo "no_test_code: $program holds test code:" >&2
    echo "$found" | head -20 >&2
    status=1
  fi
done
exit $status
