#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package from the build tree with CPack and checks it: its
# name, its files, that the packed programs run outside the build tree, the
# units and how confined the service is, the desktop entry, the metainfo, the
# manual pages, the copyright and changelog, the dependencies, lintian, and
# what the maintainer scripts do about the user, the group and the units.
#
# Usage: package_test.sh BUILD_DIR VERSION SAMPLE_CAPTURE
set -euo pipefail

build=$1
version=$2
sample=$3

check_prefix=package
source "$(dirname "$0")/checks.sh"

for tool in cpack dpkg-deb dpkg dpkg-parsechangelog lintian appstreamcli desktop-file-validate man systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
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
exporter=false
[ -n "$(mode_of /usr/bin/kestrine-exporter)" ] && exporter=true
programs=(/usr/bin/kestrine /usr/bin/kestrine-replay /usr/sbin/norveld)
manuals=(/usr/share/man/man1/kestrine.1.gz /usr/share/man/man1/kestrine-replay.1.gz /usr/share/man/man8/norveld.8.gz)
if $exporter; then
  programs+=(/usr/bin/kestrine-exporter)
  manuals+=(/usr/share/man/man1/kestrine-exporter.1.gz)
fi
for program in "${programs[@]}"; do
  check "$program is an executable file" test "$(mode_of "$program")" = "-rwxr-xr-x"
done
for file in /usr/lib/systemd/system/norveld.service /usr/lib/systemd/system/norveld.socket \
            /usr/lib/sysusers.d/norveld.conf /usr/share/applications/kestrine.desktop \
            /usr/share/metainfo/io.github.kestrine.Kestrine.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/kestrine.svg \
            /usr/share/icons/hicolor/16x16/apps/kestrine.png /usr/share/icons/hicolor/32x32/apps/kestrine.png \
            /usr/share/icons/hicolor/48x48/apps/kestrine.png \
            /usr/share/doc/kestrine/copyright /usr/share/doc/kestrine/changelog.gz "${manuals[@]}"; do
  check "$file is packed" test "$(mode_of "$file")" = "-rw-r--r--"
done
check "nothing under /usr/local" test "$(grep -c ' /usr/local' "$work/contents")" -eq 0

root="$work/root"
dpkg-deb -x "$deb" "$root"

# The packed programs need nothing from the build tree, and all tell the
# build's version.
check "the packed kestrine-replay reads the sample capture" \
  bash -c '"$1" "$2" | grep -qx "\[Totals\]"' _ "$root/usr/bin/kestrine-replay" "$sample"
check "the packed norveld answers --help" bash -c '"$1" --help | grep -q "^usage: norveld"' _ "$root/usr/sbin/norveld"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  check "$name --version prints \"$name $version\"" test "$("$root$program" --version)" = "$name $version"
done

# Debian's hardening: position-independent, read-only relocations bound at
# start, a stack protector and the fortified libc calls.
hardened() {
  local dynamic headers symbols
  dynamic=$(readelf -d "$1") headers=$(readelf -lW "$1") symbols=$(readelf -sW --dyn-syms "$1")
  grep -q 'FLAGS_1.*NOW.*PIE' <<<"$dynamic" && grep -q GNU_RELRO <<<"$headers" &&
    grep -q __stack_chk_fail <<<"$symbols" && grep -q '__[a-z]*_chk@' <<<"$symbols"
}
for program in "${programs[@]}"; do
  check "$(basename "$program") is built hardened" hardened "$root$program"
done

service="$root/usr/lib/systemd/system/norveld.service"
socket="$root/usr/lib/systemd/system/norveld.socket"
check "the service runs the packed norveld" grep -qx 'ExecStart=/usr/sbin/norveld' "$service"
check "the service runs as the user norveld" grep -qx 'User=norveld' "$service"
for line in ListenSequentialPacket=/run/norvel SocketUser=norveld SocketGroup=norvel SocketMode=0660 \
            WantedBy=sockets.target; do
  check "the socket unit says $line" grep -qx "$line" "$socket"
done
check "sysusers.d makes the user norveld and the group norvel" \
  bash -c 'grep -Eq "^u +norveld " "$1" && grep -Eq "^g +norvel " "$1"' _ "$root/usr/lib/sysusers.d/norveld.conf"
# The exposure that a running systemd would rate, from the unit file alone.
if systemd-analyze security --offline=yes "$service" >"$work/security" 2>&1; then
  say "$(grep -o 'Overall exposure level.*' "$work/security")"
  exposure_at_most_2_5() { systemd-analyze security --offline=yes --threshold=25 "$1" >/dev/null 2>&1; }
  check "systemd-analyze rates the service's exposure 2.5 or lower" exposure_at_most_2_5 "$service"
else
  cat "$work/security"
  check "systemd-analyze security reads the service unit" false
fi

desktop="$root/usr/share/applications/kestrine.desktop"
metainfo="$root/usr/share/metainfo/io.github.kestrine.Kestrine.metainfo.xml"
check "the desktop entry starts kestrine" grep -qx 'Exec=kestrine' "$desktop"
check "the desktop entry's icon is the packed icon" grep -qx 'Icon=kestrine' "$desktop"
check "desktop-file-validate accepts the entry" desktop-file-validate "$desktop"
check "appstreamcli accepts the metainfo" appstreamcli validate --no-net "$metainfo"
check "the metainfo names this release" grep -q "<release version=\"$version\"" "$metainfo"
check "the scalable icon is an SVG" grep -q '<svg ' "$root/usr/share/icons/hicolor/scalable/apps/kestrine.svg"
png_size() {  # width x height from a PNG's header chunk
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}
for size in 16 32 48; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/kestrine.png"
  check "the ${size}x${size} icon is ${size}x${size}" test "$(png_size "$icon")" = "${size}x${size}"
done

# gzip -n leaves the flags and the time stamp zero: no name, no time.
gzip_header() { od -An -tx1 -j3 -N5 "$1" | tr -d ' \n'; }
for page in "${manuals[@]}"; do
  check "$(basename "$page") is compressed without name or time" test "$(gzip_header "$root$page")" = 0000000000
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root$page" >/dev/null 2>"$work/man-warnings" || true
  check "man reads $(basename "$page") without a warning" test ! -s "$work/man-warnings"
  cat "$work/man-warnings"
done
changelog="$root/usr/share/doc/kestrine/changelog.gz"
check "the changelog is compressed without name or time" test "$(gzip_header "$changelog")" = 0000000000
zcat "$changelog" >"$work/changelog"
check "the changelog's latest entry is $version" \
  test "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version"
copyright="$root/usr/share/doc/kestrine/copyright"
check "the copyright file is machine-readable" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "the copyright file points at Apache-2.0" grep -q '/usr/share/common-licenses/Apache-2.0' "$copyright"

dpkg-deb -I "$deb" >"$work/info"
field() { dpkg-deb -f "$deb" "$1"; }
check "package kestrine $version" test "$(field Package) $(field Version)" = "kestrine $version"
depends=$(field Depends)
say "Depends: $depends"
for needed in adduser qt6-qpa-plugins libqt6widgets6 libpcap0.8 libsystemd0 libc6; do
  check "depends on $needed" grep -q "\(^\|, \)$needed\( \|,\|$\)" <<<"$depends"
done
for script in postinst prerm postrm; do
  check "dpkg-deb -I lists the $script script" grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$work/info"
done

# Every E: and W: line fails; I: lines and overridden tags do not.
lintian --no-cfg "$deb" >"$work/lintian" 2>&1 || true
grep -E '^(E|W): ' "$work/lintian" || true
check "lintian reports no error and no warning" test "$(grep -cE '^(E|W): ' "$work/lintian")" -eq 0

# The maintainer scripts against stand-ins for the commands they call, which
# write down how they were called. getent finds the user and the group when
# their files exist; deb-systemd-helper's was-enabled says yes (as on a first
# install) unless the admin disabled the units; debian-installed says no.
dpkg-deb -e "$deb" "$work/control"
mkdir "$work/bin"
for stub in getent addgroup adduser systemd-sysusers deb-systemd-helper deb-systemd-invoke systemctl; do
  cat >"$work/bin/$stub" <<STUB
#!/bin/sh
echo "$stub \$*" >>"$work/calls"
case "$stub \$1 \$2" in
  "getent group "*) [ -f "$work/group-exists" ] ;;
  "getent passwd "*) [ -f "$work/user-exists" ] ;;
  "deb-systemd-helper --quiet was-enabled") [ ! -f "$work/units-disabled" ] ;;
  "deb-systemd-helper debian-installed "*) false ;;
esac
STUB
  chmod +x "$work/bin/$stub"
done
run_script() {  # run_script SCRIPT ARG...: with the stand-ins alone on PATH
  rm -f "$work/calls"
  touch "$work/calls"
  PATH="$work/bin" /bin/sh "$work/control/$1" "${@:2}"
}
called() { grep -qx "$1" "$work/calls"; }
not_called() { ! grep -q "$1" "$work/calls"; }

run_script postinst configure
check "postinst makes the user and the group with systemd-sysusers" called 'systemd-sysusers norveld.conf'
check "postinst needs adduser only without systemd-sysusers" not_called 'add\(user\|group\)'
check "postinst enables norveld.socket on a first install" called 'deb-systemd-helper enable norveld.socket'
check "postinst starts nothing" not_called 'deb-systemd-invoke\|systemctl.* start'
check "postinst calls systemctl for nothing but daemon-reload" \
  test "$(grep '^systemctl' "$work/calls" | grep -vc daemon-reload)" -eq 0
if $exporter; then
  check "postinst leaves kestrine-exporter.service disabled" not_called 'enable kestrine-exporter.service'
  check "postinst records kestrine-exporter.service's state" \
    called 'deb-systemd-helper update-state kestrine-exporter.service'
fi
touch "$work/units-disabled"
run_script postinst configure 1.0.0
check "an upgrade keeps a socket that the admin disabled disabled" not_called 'enable norveld.socket'
rm "$work/units-disabled"

rm "$work/bin/systemd-sysusers"
run_script postinst configure
check "without systemd-sysusers postinst makes the group norvel" called 'addgroup --system --quiet norvel'
check "without systemd-sysusers postinst makes the system user norveld" \
  grep -Eq '^adduser --system --group .*norveld$' "$work/calls"
touch "$work/group-exists" "$work/user-exists"
run_script postinst configure
check "postinst leaves an existing user and group alone" not_called 'add\(user\|group\)'
rm "$work/group-exists" "$work/user-exists"
run_script postinst abort-upgrade
check "postinst makes no user when dpkg only rolls back" not_called 'add\(user\|group\)'

run_script postrm remove
check "postrm masks the units on remove" grep -q '^deb-systemd-helper mask norveld.socket norveld.service' "$work/calls"
run_script postrm purge
check "postrm forgets the units' state on purge" \
  grep -q '^deb-systemd-helper purge norveld.socket norveld.service' "$work/calls"
check "postrm keeps the user and the group" not_called 'del\(user\|group\)\|userdel\|groupdel'
check "prerm is a script that sh reads" sh -n "$work/control/prerm"

if [ "$failures" -gt 0 ]; then
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
