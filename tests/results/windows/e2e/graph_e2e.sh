#!/usr/bin/env bash
# The graph window end to end under a private X server, driven with real X events (xdotool): open
# an example, run it from the Model menu, see its graph window; turn overlay on and run again with
# the key (Runs 1-2), show the legend and drag it to a corner, lock the window, click in the plot
# with the readout on, zoom with a mouse drag, open the axis dialog, switch to the table and save
# it through the file dialog. Screenshots go to the output folder.
#
#   graph_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
. "$(dirname "$0")/../../../support/x_session.sh"


# The graph window's content: its frame less the menu bar above it (the content is 440 high).
G=""
graph_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$G")"
  CX=$X CY=$((Y + HEIGHT - 440)) CW=$WIDTH CH=440
}
# Graph button at place k of the bar (16 pixels wide, 2 apart, from (2, 2)).
button() {
  graph_geometry
  xdotool mousemove $((CX + 2 + 18 * $1 + 8)) $((CY + 10)) click 1
  sleep 0.4
}
# The places of the buttons along the bar of a model without a trigger variable.
RUN=0 LOCK=1 OVERLAY=2 TABLE=3 LEGEND=5 READOUT=11

"$tolvane" "$share/Examples/Lotka-Volterra.tvm" >"$work/log" 2>&1 &
tpid=$!
w=$(window "Lotka-Volterra.tvm - Equations")
sleep 0.5

# Model > Run: the menu opens on Compile, Run is the next item.
open_menu "$w" 2
xdotool key Down
sleep 0.1
xdotool key Return
G=$(window "Lotka-Volterra.tvm - Run 1: prey, predator vs. TIME")
sleep 0.8
shot "$G" graph

# Overlay on, then the Run key: both runs stay.
button $OVERLAY
xdotool key ctrl+r
window "Lotka-Volterra.tvm - Runs 1-2: prey, predator vs. TIME" >/dev/null
sleep 0.5

# The legend, dragged from the middle to the top right corner; then the window is locked.
button $LEGEND
graph_geometry
xdotool mousemove $((CX + CW * 2 / 3)) $((CY + CH / 2)) mousedown 1
sleep 0.2
for step in 1 2 3 4 5; do
  xdotool mousemove $((CX + CW * 2 / 3 + step * (CW / 3 - 70) / 5)) $((CY + CH / 2 - step * (CH / 2 - 60) / 5))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.4
button $LOCK
sleep 0.3
shot "$G" graph-overlay

# Readout: a click in the plot shows the values under the cross-hair in the strip.
button $READOUT
graph_geometry
xdotool mousemove $((CX + CW * 2 / 5)) $((CY + CH / 2)) click 1
sleep 0.5
shot "$G" readout
button $READOUT

# Zoom: a band dragged across the plot.
graph_geometry
xdotool mousemove $((CX + CW * 3 / 10)) $((CY + CH * 3 / 10)) mousedown 1
sleep 0.2
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((CX + CW * 3 / 10 + step * CW / 20)) $((CY + CH * 3 / 10 + step * CH / 20))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.6
shot "$G" zoomed

# Graph > Choose Variables... (the menu opens on it), looked at, cancelled.
open_menu "$G" 3
xdotool key Return
c=$(window "Choose Variables")
sleep 0.5
shot "$c" choose-variables
xdotool key Escape
sleep 0.4

# Graph > Axis Settings..., the item after it, looked at, cancelled.
open_menu "$G" 3
xdotool key Down
sleep 0.1
xdotool key Return
a=$(window "Axis Settings")
sleep 0.5
shot "$a" axis-dialog
xdotool key Escape
sleep 0.4

# The table, saved as text through the file dialog (File > Save Window As..., the sixth item:
# New, Open..., Close, Save, Save As..., Save Window As...).
button $TABLE
sleep 0.3
shot "$G" table
open_menu "$G" 0
for _ in 1 2 3 4 5 6; do xdotool key Down; sleep 0.1; done
xdotool key Return
s=$(window "Save Table As")
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "$work/runs"
xdotool key Return
for _ in $(seq 50); do [ -f "$work/runs.txt" ] && break; sleep 0.1; done
[ -f "$work/runs.txt" ] || fail "Save Table As did not write runs.txt"
head -c 40 "$work/runs.txt" | grep -q "^TIME	prey:1	predator:1" || fail "the saved table does not start with its header"
tr '\r' '\n' <"$work/runs.txt" | wc -l | grep -q "^2501$" || fail "the saved table does not have 2501 rows"
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
