#!/usr/bin/env bash
# The zoom that keeps the number of divisions, end to end under a private X server, without a window
# manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through
# XTEST): a band dragged across a run's graph with Shift held, or Alt, takes the band's exact
# limits and keeps each axis's divisions; without either the limits are rounded outward to a nice
# scale. The axes are read from the graph printed to PDF (its tick labels are text); the band's
# limits are worked out from where the axis lines stand in a picture of the window. Under openbox,
# as under most window managers, an Alt-drag moves the window instead, so only Shift is tried
# there. Pictures of the window and the whole screen go to the output folder.
#
#   zoom_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="*.pdf log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/graph_window.sh"

# Prints the graph window to the PDF file $1 (File > Print by its key) and sets `axes` to its tick
# labels: the first and last label and the number of labels of the x axis, then of the left y axis
# (the labels in one row below the plot; those right-aligned in one column beside it).
axes_of() {
  print_to_pdf "$G" "$1"
  pdftotext -bbox "$1" "$1.html"
  axes=$(python3 - "$1.html" <<'EOF'
import re, sys
from collections import defaultdict
words = []
for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                     open(sys.argv[1]).read()):
    try:
        words.append((float(m[1]), float(m[2]), float(m[3]), float(m[5])))
    except ValueError:
        pass
rows, columns = defaultdict(list), defaultdict(list)
for x0, y0, x1, value in words:
    rows[round(y0)].append((x0, value))
    columns[round(x1)].append((-y0, value))
def axis(groups):
    labels = [v for _, v in sorted(max(groups.values(), key=len))]
    return f"{labels[0]} {labels[-1]} {len(labels)}"
print(axis(rows), axis(columns))
EOF
  )
  echo "axes of ${1##*/}: $axes"
}

# Sets `data` to the data area of the window's picture $1 (a PNG file) as "left top right bottom",
# the last two included: the x axis line is the longest black row, the y axis line the longest
# black column; the data area spans the first and ends at the last row of the second.
data_area() {
  pngtopnm "$1" >"$work/window.ppm"
  data=$(python3 - "$work/window.ppm" <<'EOF'
import sys
raw = open(sys.argv[1], 'rb').read()
fields = raw.split(maxsplit=4)
w, h, px = int(fields[1]), int(fields[2]), fields[4]
black = lambda x, y: px[3 * (y * w + x):3 * (y * w + x) + 3] == b'\0\0\0'
def longest(n, m, at):
    best = (0, 0, 0, 0)
    for i in range(n):
        run = 0
        for j in range(m):
            run = run + 1 if at(i, j) else 0
            if run > best[0]:
                best = (run, i, j - run + 1, j)
    return best
_, _, left, right = longest(h, w, lambda y, x: black(x, y))
_, _, top, bottom = longest(w, h, lambda x, y: black(x, y))
print(left, top, right, bottom)
EOF
  )
}

# Fails unless the axes $1 after a zoom are, for each axis, the band's exact limits (to the labels'
# digits) with the number of labels before ($2 true), or a nice scale holding the band ($2 false).
# The band's corners are ($3, $4) and ($5, $6) of the window, whose data area was `data` with the
# axes `before`.
check_axes() {
  python3 - "$1" "$2" "$3 $4 $5 $6" "$data" "$before" <<'EOF' || fail "the zoom made \"$1\""
import sys
got, keep = sys.argv[1].split(), sys.argv[2] == "true"
x1, y1, x2, y2 = map(int, sys.argv[3].split())
left, top, right, bottom = map(int, sys.argv[4].split())
was = sys.argv[5].split()
def value(p, p0, p1, v0, v1):
    return v0 + (p - p0) * (v1 - v0) / (p1 - p0)
ok = True
for name, lo, hi, labels, old in (
        ("x", value(min(x1, x2), left, right, float(was[0]), float(was[1])),
         value(max(x1, x2), left, right, float(was[0]), float(was[1])), got[0:3], was[0:3]),
        ("y", value(max(y1, y2), bottom, top, float(was[3]), float(was[4])),
         value(min(y1, y2), bottom, top, float(was[3]), float(was[4])), got[3:6], was[3:6])):
    first, last, n = float(labels[0]), float(labels[1]), int(labels[2])
    near = lambda a, b: abs(a - b) <= 5e-4 * max(abs(a), abs(b), hi - lo)
    exact = near(first, lo) and near(last, hi) and n == int(old[2])
    print(f"{name}: band {lo:.6g} to {hi:.6g}, labels {first:g} to {last:g}, {n} of them;"
          f" exact {exact}")
    ok = ok and (exact if keep else (not exact and first <= lo and last >= hi))
sys.exit(0 if ok else 1)
EOF
}

start "$share/Examples/Lotka-Volterra.tvm"
window -v w "Lotka-Volterra.tvm - Equations"
keys "$w" ctrl+r
window -v G "Lotka-Volterra.tvm - Run 1: prey, predator vs. TIME"
# A red pixel (a curve of the second variable): the graph is drawn.
shows_colour "$G" 151 255 0 59 0 59 || fail "the run's curves do not show"
shot "$G" graph
data_area "$out/graph.png"
echo "data area $data"
read -r left top right bottom <<<"$data"
[ "$left" -gt 0 ] && [ "$top" -gt 0 ] && [ "$right" -gt $((left + 100)) ] &&
  [ "$bottom" -gt $((top + 100)) ] || fail "no axes in the picture of the graph"
axes_of "$work/before.pdf"
before=$axes

# Each row: the key held (none for a plain drag), whether the divisions are kept. The band runs
# from 3/10 to 3/5 of the content across and from 3/10 to 3/5 down.
rows=("shift true" "none false")
[ -n "$wm" ] || rows+=("alt true")
for row in "${rows[@]}"; do
  read -r held keep <<<"$row"
  graph_geometry
  x1=$((CX + CW * 3 / 10)) y1=$((CY + CH * 3 / 10)) x2=$((CX + CW * 3 / 5)) y2=$((CY + CH * 3 / 5))
  drag "$G" "$x1" "$y1" "$x2" "$y2" "${held#none}"
  shot "$G" "zoomed-$held"
  [ "$held" != shift ] || screen zoomed-shift-screen
  axes_of "$work/$held.pdf"
  check_axes "$axes" "$keep" "$x1" "$y1" "$x2" "$y2"
  button $ZOOMOUT
done

kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
