# SPDX-License-Identifier: Apache-2.0
# Shared by the end-to-end scripts: `say` prints a line under the script's
# prefix ($check_prefix), `check DESCRIPTION COMMAND...` runs a check, prints
# ok or FAIL, and counts failures in $failures.
say() { echo "$check_prefix: $*"; }
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    say "ok   $what"
  else
    say "FAIL $what"
    failures=$((failures + 1))
  fi
}
