#!/usr/bin/env bash
# Lists every #include "..." that points from a folder to a folder on a higher floor (or to a
# folder beside it on the same floor); exits 1 when there is one that is not among the known
# exceptions below. The floors are those of HACKING.md's table ("Where things live"), read from
# it: a row's folders are the names in backquotes of its first column (`platform/<service>/`
# stands for every folder under platform/), its floor the number in its last column; rows without
# a number are not checked. A file belongs to the longest folder of the table that holds it.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder floor, one a line
floors=$(awk -F'|' '
  /^## / { table = ($0 ~ /^## Where things live/); next }
  table && /^\|/ {
    floor = $(NF - 1)
    gsub(/[ \t]/, "", floor)
    if (floor !~ /^[0-9]+$/) next
    cell = $2
    while (match(cell, /`[^`]*`/)) {
      folder = substr(cell, RSTART + 1, RLENGTH - 2)
      sub(/<.*$/, "", folder)
      print folder, floor
      cell = substr(cell, RSTART + RLENGTH)
    }
  }' HACKING.md)
if [[ -z "$floors" ]]; then
  echo "check-floors: no floors found in the table of HACKING.md" >&2
  exit 2
fi

# Known upward includes: "from to" and why (none today).
exceptions='
'

git ls-files -- '*.cpp' '*.h' '*.c' |
  awk -v floors="$floors" -v exceptions="$exceptions" '
    BEGIN {
      n = split(floors, lines, "\n")
      for (i = 1; i <= n; i++) if (split(lines[i], f, " ") == 2) floor[f[1]] = f[2]
      n = split(exceptions, lines, "\n")
      for (i = 1; i <= n; i++) if (split(lines[i], f, " ") == 2) known[f[1] " " f[2]] = 1
    }
    # The folder of the table that holds path (the longest), or "" when none does.
    function folder_of(path,   d, best) {
      best = ""
      for (d in floor)
        if (index(path, d) == 1 && length(d) > length(best)) best = d
      return best
    }
    {
      from = folder_of($0)
      if (from == "") next
      while ((getline line < $0) > 0) {
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        sub(/^[^"]*"/, "", line); sub(/".*$/, "", line)
        to = folder_of(line)
        if (to == "" || to == from || floor[to] < floor[from]) continue
        if (($0 " " line) in known) { kept++; continue }
        printf "%s includes %s (%s, floor %d, from %s, floor %d)\n", $0, line, to, floor[to],
               from, floor[from]
        bad++
      }
      close($0)
    }
    END {
      if (kept) printf "%d known exception(s) listed in scripts/check-floors.sh\n", kept
      exit bad ? 1 : 0
    }'
