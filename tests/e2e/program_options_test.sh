#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every program reads its command line the same way: --help prints the usage
# on stdout and exits 0; --version prints "PROGRAM VERSION" and exits 0; a bad
# option or an option without its value is exactly one line on stderr,
# "PROGRAM: MESSAGE (see PROGRAM --help)", nothing on stdout, and exit 2.
# None of it needs a display, a service or a capture.
#   program_options_test.sh VERSION NAME=BINARY:VALUE-OPTION...
# VALUE-OPTION is an option of that program that needs a value.
set -uo pipefail
version=$1
shift
check_prefix=program_options
source "$(dirname "$0")/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-options.XXXXXX")
trap 'rm -rf "$work"' EXIT

# run BINARY ARGS...: the exit status in $status, the output in $work/out and
# $work/err. No display, so that a program that starts Qt for these fails.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout -k 5 20 "$@" \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
}

# usage_error NAME PATTERN: exit 2, stdout empty, one line on stderr matching
# "NAME: PATTERN (see NAME --help)".
usage_error() {
  local name=$1 pattern=$2
  [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
    grep -Eqx -- "$name: $pattern \(see $name --help\)" "$work/err" ||
    { echo "  status $status; stderr:"; sed 's/^/  | /' "$work/err"; return 1; }
}

for entry in "$@"; do
  name=${entry%%=*}
  rest=${entry#*=}
  binary=${rest%:*}
  value_option=${rest##*:}

  run "$binary" --help
  check "$name --help prints the usage and exits 0" \
    bash -c '[ "$1" -eq 0 ] && head -n 1 "$2" | grep -q "^usage: $3 " && grep -q -- "--version" "$2" && [ ! -s "$4" ]' \
    _ "$status" "$work/out" "$name" "$work/err"

  run "$binary" --version
  check "$name --version prints '$name $version' and exits 0" \
    bash -c '[ "$1" -eq 0 ] && [ "$(cat "$2")" = "$3" ] && [ ! -s "$4" ]' _ "$status" "$work/out" "$name $version" "$work/err"

  run "$binary" --no-such-option
  check "$name: an unknown long option is one line, exit 2" usage_error "$name" "unknown option '--no-such-option'"

  run "$binary" -Z
  check "$name: an unknown short option is one line, exit 2" usage_error "$name" "unknown option '-Z'"

  run "$binary" "$value_option"
  check "$name: $value_option without its value is one line, exit 2" usage_error "$name" "$value_option needs .*"

  # A bad option is reported even beside --help.
  run "$binary" --no-such-option --help
  check "$name: a bad option before --help still fails" usage_error "$name" "unknown option '--no-such-option'"
done

if [ "$failures" -gt 0 ]; then
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
