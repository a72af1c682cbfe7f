#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The exporter's systemd unit as the install rules write it: it starts the
# installed binary, runs unprivileged in the group norvel, and systemd's own
# checker finds nothing to say about it (where systemd-analyze is installed).
#   unit_test.sh EXPORTER_BUILD_DIR
set -euo pipefail
build=$1
check_prefix=exporter-unit
source "$(dirname "$0")/../e2e/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-exporter-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -DCMAKE_INSTALL_PREFIX="$work/usr" -P "$build/cmake_install.cmake" >"$work/install.log"
unit="$work/usr/lib/systemd/system/kestrine-exporter.service"
check "the unit is installed" test -f "$unit"
check "it starts the installed exporter" grep -qx "ExecStart=$work/usr/bin/kestrine-exporter" "$unit"
check "the binary is there" test -x "$work/usr/bin/kestrine-exporter"
for line in DynamicUser=yes SupplementaryGroups=norvel CapabilityBoundingSet= Wants=norveld.service; do
  check "it has $line" grep -qx "$line" "$unit"
done
check "it starts after norveld" grep -Eq "^After=.*norveld\.service" "$unit"
if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify finds nothing" \
    bash -c 'systemd-analyze verify "$1" >"$2" 2>&1 && [ ! -s "$2" ] || { cat "$2"; false; }' _ "$unit" "$work/verify"
else
  say "systemd-analyze is not installed: the unit's keys were not verified"
fi

if [ "$failures" -gt 0 ]; then
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
