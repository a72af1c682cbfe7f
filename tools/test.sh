#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs every test: the unit and program
# tests, then the unit tests again under AddressSanitizer and UBSan, then the
# fuzz targets for a short while each.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KESTRINE_JOBS:-2}
status=0
# Undefined behaviour fails a run, as an AddressSanitizer report does.
ubsan_options=print_stacktrace=1:halt_on_error=1

"$here/tools/setup.sh" "$here/build"

echo "== tests"
ctest --test-dir "$here/build" --output-on-failure -j"$jobs" || status=1

if [ "${KESTRINE_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DKESTRINE_SANITIZE=ON -DKESTRINE_BENCH=OFF >/dev/null
  cmake --build "$here/build-asan" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=$ubsan_options \
    ctest --test-dir "$here/build-asan" --output-on-failure -j"$jobs" -LE e2e || status=1
fi

if [ "${KESTRINE_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets"
  CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRINE_FUZZ=ON >/dev/null
  cmake --build "$here/build-fuzz" -j"$jobs"
  UBSAN_OPTIONS=$ubsan_options ctest --test-dir "$here/build-fuzz" --output-on-failure -R '^fuzz_' || status=1
fi

# Every test ends what it starts. A process begun during this run that still
# runs from one of its build trees, or serves a service test's temporary
# socket, was left behind by one. The trees go in through the environment so
# that awk's own command line does not match.
echo "== processes left running"
leftovers=$(ps -eo etimes=,pid=,args= |
  KESTRINE_TREES="$here/build/ $here/build-asan/ $here/build-fuzz/" awk -v run="$SECONDS" 'BEGIN { n = split(ENVIRON["KESTRINE_TREES"], tree, " ") }
    $1 <= run { for (i = 1; i <= n; i++) if (index($0, tree[i])) { print; next }
                if ($3 ~ /norveld$/ && index($0, "/tmp/norveld-test-")) print }')
if [ -n "$leftovers" ]; then
  echo "left running by the tests (seconds running, pid, command):"
  echo "$leftovers"
  status=1
fi

exit $status
