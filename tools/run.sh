#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/setup.sh" "$here/build"
exec "$here/build/app/kestrine" "$@"
