#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack and checks it: its
# name, its files, that the packed programs run outside the build tree, the
# unit and desktop entry, the dependencies, and what the maintainer scripts do
# about the group "norvel".
#
# Usage: package_test.sh BUILD_DIR VERSION SAMPLE_CAPTURE
set -euo pipefail

build=$1
version=$2
sample=$3

check_prefix=package
source "$(dirname "$0")/checks.sh"

for tool in cpack dpkg-deb dpkg; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb="$work/out/kestrine_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package: no $deb; CPack made:" >&2; ls "$work/out" >&2; exit 1; }
say "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

dpkg-deb -c "$deb" | awk '{ print $1, $6 }' | sed 's| \./| /|' >"$work/contents"
mode_of() { awk -v p="$1" '$2 == p { print $1 }' "$work/contents"; }
for program in /usr/bin/kestrine /usr/bin/kestrine-replay /usr/sbin/norveld; do
  check "$program is an executable file" test "$(mode_of "$program")" = "-rwxr-xr-x"
done
for file in /usr/lib/systemd/system/norveld.service /usr/share/applications/kestrine.desktop \
            /usr/share/icons/hicolor/16x16/apps/kestrine.png /usr/share/icons/hicolor/32x32/apps/kestrine.png \
            /usr/share/icons/hicolor/48x48/apps/kestrine.png; do
  check "$file is packed" test "$(mode_of "$file")" = "-rw-r--r--"
done
check "nothing under /usr/local" test "$(grep -c ' /usr/local' "$work/contents")" -eq 0

root="$work/root"
dpkg-deb -x "$deb" "$root"

# The packed programs need nothing from the build tree.
check "the packed kestrine-replay reads the sample capture" \
  bash -c '"$1" "$2" | grep -qx "\[Totals\]"' _ "$root/usr/bin/kestrine-replay" "$sample"
check "the packed norveld answers --help" bash -c '"$1" --help | grep -q "^usage: norveld"' _ "$root/usr/sbin/norveld"

unit="$root/usr/lib/systemd/system/norveld.service"
check "the unit starts the packed service" grep -qx 'ExecStart=/usr/sbin/norveld --user nobody' "$unit"
desktop="$root/usr/share/applications/kestrine.desktop"
check "the desktop entry starts kestrine" grep -qx 'Exec=kestrine' "$desktop"
check "the desktop entry's icon is the packed icon" grep -qx 'Icon=kestrine' "$desktop"
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate accepts the entry" desktop-file-validate "$desktop"
else
  say "desktop-file-validate is not installed: the entry's syntax was not validated"
fi
png_size() {  # width x height from a PNG's header chunk
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}
for size in 16 32 48; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/kestrine.png"
  check "the ${size}x${size} icon is ${size}x${size}" test "$(png_size "$icon")" = "${size}x${size}"
done

dpkg-deb -I "$deb" >"$work/info"
field() { dpkg-deb -f "$deb" "$1"; }
check "package kestrine $version" test "$(field Package) $(field Version)" = "kestrine $version"
depends=$(field Depends)
say "Depends: $depends"
for needed in adduser qt6-qpa-plugins libqt6widgets6 libpcap0.8 libc6; do
  check "depends on $needed" grep -q "\(^\|, \)$needed\( \|,\|$\)" <<<"$depends"
done
for script in postinst prerm postrm; do
  check "dpkg-deb -I lists the $script script" grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$work/info"
done

# The maintainer script against stand-ins for getent, addgroup and systemctl,
# which write down how they were called.
dpkg-deb -e "$deb" "$work/control"
mkdir "$work/bin"
for stub in getent addgroup systemctl; do
  cat >"$work/bin/$stub" <<EOF
#!/bin/sh
echo "$stub \$*" >>"$work/calls"
[ "$stub" != getent ] || [ -f "$work/group-exists" ]
EOF
  chmod +x "$work/bin/$stub"
done
run_postinst() {
  rm -f "$work/calls"
  touch "$work/calls"
  PATH="$work/bin:$PATH" sh "$work/control/postinst" "$@"
}
run_postinst configure
check "postinst makes the system group norvel when it is missing" grep -qx 'addgroup --system --quiet norvel' "$work/calls"
touch "$work/group-exists"
run_postinst configure
check "postinst leaves an existing group norvel alone" test "$(grep -c addgroup "$work/calls")" -eq 0
rm "$work/group-exists"
run_postinst abort-upgrade
check "postinst makes no group when dpkg only rolls back" test "$(grep -c addgroup "$work/calls")" -eq 0

if [ "$failures" -gt 0 ]; then
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
