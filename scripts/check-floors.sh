#!/usr/bin/env bash
# Lists every #include "..." that points from a folder to a folder on a higher floor (or to a
# folder beside it on the same floor); exits 1 when there is one that is not among the known
# exceptions below. The floors are those of HACKING.md's table, lowest first; a file belongs to
# the longest folder of the table that holds it.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder floor
floors='
platform/ 0
engine/ 1
engine/plugins/ 2
storage/ 2
flowchart_link/ 2
jni/ 2
results/ 3
results/plot/ 4
app/dialogs/ 5
app/prefs/ 6
app/printing/ 7
app/ 8
graphs/ 9
program/ 10
'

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
