#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the dependency rule of rules.txt over every source file of the
# project's folders: each "folder/file.h" include must name a folder that the
# including folder may use, Qt headers appear only where Qt is allowed, and no
# include climbs out with "../".
#   check_includes.sh REPOSITORY
set -euo pipefail
root=$1
rules=$(dirname "$0")/rules.txt
cd "$root"
awk -v rules="$rules" '
  BEGIN {
    while ((getline line < rules) > 0) {
      if (line ~ /^#/ || line ~ /^[ \t]*$/) continue
      n = split(line, f, /[ \t]+/)
      folders[f[1]] = 1
      for (i = 2; i <= n; i++) allowed[f[1], f[i]] = 1
    }
  }
  # The listed folder that owns a path: its longest listed prefix.
  function owner(path,   best, d) {
    best = ""
    for (d in folders)
      if (index(path, d "/") == 1 && length(d) > length(best)) best = d
    return best
  }
  FNR == 1 { from = owner(FILENAME) }
  from != "" && /^[ \t]*#[ \t]*include/ {
    if ($0 ~ /"\.\.\//) { print FILENAME ":" FNR ": climbs out with ../"; bad++ ; next }
    if (match($0, /"[^"]*"/)) {
      inc = substr($0, RSTART + 1, RLENGTH - 2)
      if (inc ~ /\.moc$/) next
      to = owner(inc)
      if (to == "") { print FILENAME ":" FNR ": " inc " names no folder"; bad++ }
      else if (!((from, to) in allowed)) { print FILENAME ":" FNR ": " from " may not include " inc; bad++ }
    } else if ($0 ~ /<Q[A-Za-z]*>|<Qt[A-Za-z]*\//) {
      if (!((from, "qt") in allowed)) { print FILENAME ":" FNR ": " from " may not use Qt"; bad++ }
    }
  }
  END {
    if (bad) { print bad " includes break the layout"; exit 1 }
    print "the layout holds"
  }' $(git ls-files '*.h' '*.cpp' | grep -v '^tests/\|^bench/')
