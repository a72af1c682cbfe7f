#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes docs/screenshot.png: the monitor on a virtual 1024x768 screen, filled
# by a private capture service that replays the sample capture, with the
# packet dump window open beside it. With --quality it takes docs/quality.png
# instead: the Stream Quality window alone, after one replay of the sample,
# with a stream selected and charted. Installs xdotool and ImageMagick if they
# are missing. Usage: tools/screenshot.sh [--quality] [BUILD_DIR] [OUTPUT]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# The Stream Quality window's picture, on the display of the second stage,
# once the monitor has taken in the whole replay.
quality_shot() {
  local main=$1 shot=$2 quality
  # Stream Quality is the fourth item of View.
  xdotool windowfocus --sync "$main"
  xdotool key --delay 300 alt+v Down Down Down Return
  quality=$(timeout 10 xdotool search --sync --onlyvisible --name '^Stream Quality$' | head -n 1)
  [ -n "$quality" ] || { echo "screenshot: the stream quality window did not show" >&2; exit 1; }
  # The table takes the keyboard with its first row current; Down selects the
  # second, a lossy audio stream sent by the host (loss and jitter, no round
  # trip).
  xdotool windowfocus --sync "$quality"
  xdotool key --delay 300 Down
  sleep 1
  import -window "$quality" "$shot"
}

# Second stage, on the virtual display that the first stage started.
if [ "${1:-}" = --on-display ]; then
  build=$2 shot=$3 wait_seconds=$4 what=$5
  timeout -k 5 120 "$build/app/kestrine" 2>"$(dirname "$shot")/kestrine.log" &
  app=$!
  trap 'kill "$app" 2>/dev/null || true' EXIT
  main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kestrine$' | head -n 1)
  [ -n "$main" ] || { echo "screenshot: the main window did not show" >&2; exit 1; }
  sleep 1
  # There is no window manager: give the window the keyboard directly. A menu
  # opened from the keyboard highlights its first item: Start in File; Packet
  # Dump is the third item of View.
  xdotool windowfocus --sync "$main"
  xdotool key --delay 300 alt+f Return
  sleep "$wait_seconds"
  if [ "$what" = quality ]; then
    quality_shot "$main" "$shot"
    exit 0
  fi
  xdotool windowfocus --sync "$main"
  xdotool key --delay 300 alt+v Down Down Return
  dump=$(timeout 10 xdotool search --sync --onlyvisible --name '^Packet Dump$' | head -n 1)
  [ -n "$dump" ] || { echo "screenshot: the packet dump window did not show" >&2; exit 1; }
  # The two windows do not fit side by side: the main window goes to the top
  # left, the dump window to the bottom left, over the Received table (which
  # looks like the Sent table above it) and the empty end of the Sent table.
  xdotool windowmove "$main" 0 0
  eval "$(xdotool getwindowgeometry --shell "$dump")"
  xdotool windowmove "$dump" 0 $((768 - HEIGHT))
  sleep 1
  import -window root "$shot"
  exit 0
fi

what=main
if [ "${1:-}" = --quality ]; then
  what=quality
  shift
fi
build=${1:-"$here/build"}
out=${2:-"$here/docs/screenshot.png"}
[ "$what" = main ] || out=${2:-"$here/docs/quality.png"}
wait_seconds=${KESTRINE_SCREENSHOT_WAIT:-8}
for program in "$build/app/kestrine" "$build/driver/norveld"; do
  [ -x "$program" ] || { echo "screenshot: $program is not built (cmake --build $build)" >&2; exit 1; }
done

need=()
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# A private runtime directory: the monitor looks for the service there first.
runtime=$(mktemp -d)
service=""
cleanup() {
  [ -z "$service" ] || kill "$service" 2>/dev/null || true
  [ -z "$service" ] || wait "$service" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# Four times as fast as recorded, so that the tables fill within seconds. The
# quality window's chart is drawn over the capture's own clock, which a loop
# would set back: for it the sample plays once (7.4 s at this pace).
loop=(--loop)
[ "$what" = main ] || loop=()
timeout -k 5 180 "$build/driver/norveld" -r "$here/res/sample/kestrine-sample.pcap" "${loop[@]}" --speed 4 \
  --socket "$runtime/norvel" 2>"$runtime/norveld.log" &
service=$!
for _ in $(seq 100); do
  [ -S "$runtime/norvel" ] && break
  sleep 0.1
done
[ -S "$runtime/norvel" ] || { cat "$runtime/norveld.log" >&2; echo "screenshot: the service did not start" >&2; exit 1; }

if ! XDG_RUNTIME_DIR=$runtime timeout -k 5 150 xvfb-run -a -s "-screen 0 1024x768x24" \
     "$0" --on-display "$build" "$runtime/shot.png" "$wait_seconds" "$what"; then
  cat "$runtime/kestrine.log" >&2 || true
  exit 1
fi
mkdir -p "$(dirname "$out")"
# A palette of 256 colours keeps the picture small; the window uses far fewer.
# The bare screen is black; the two corners that no window covers get a
# desktop colour instead (flood fills, so nothing inside a window changes).
fills=()
for corner in 1023,0 0,767; do
  [ "$what" = main ] || break  # the quality window's picture is the window alone
  [ "$(convert "$runtime/shot.png" -format "%[hex:p{$corner}]" info:)" = 000000 ] &&
    fills+=(-draw "color $corner floodfill")
done
# A palette of 256 colours keeps the picture small; the window uses far fewer.
convert "$runtime/shot.png" -fill '#56687a' "${fills[@]}" -strip -colors 256 "PNG8:$out"
echo "screenshot: wrote $out ($(stat -c %s "$out") bytes)"
