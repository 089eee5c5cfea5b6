#!/usr/bin/env bash
# Graph windows in the saved model end to end under a private X server, driven with real X events
# (xdotool). First: open an example, change a parameter in the parameters window, run, show the
# legend and drag it, turn the grid off and zoom with a band, save the run's table, Save As, quit;
# start again on the saved file, find the graph window where it was, run again and save the table:
# the two tables are the same bytes. Then: open a model, choose Model > Import and Plot, import a
# text file of numbers into a graph window, add an equation that reads the dataset, run and find
# the dataset's values in the run's table. Screenshots go to the output folder.
#
#   graph_state_e2e.sh <tolvane> <share folder> <output folder> <tolvane_make_model>
set -euo pipefail
tolvane=$1 share=$2 out=$3 make_model=$4
keep="*.tvm *.txt log"
. "$(dirname "$0")/../../../support/x_session.sh"

fail() {
  echo "FAIL: $*" >&2
  xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/failure.png" 2>/dev/null || true
  exit 1
}
# Quits, confirming that the runs shown in graph windows may go (the question's window has the
# program's name).
quit() {
  xdotool key ctrl+q
  window "tolvane" >/dev/null
  sleep 0.3
  xdotool key Return
  program_ended
}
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
TABLE=3 LEGEND=5 GRID=10
# Drags with the mouse from (x1, y1) to (x2, y2) in steps.
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.2
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $(($1 + step * ($3 - $1) / 6)) $(($2 + step * ($4 - $2) / 6))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.5
}
# The table of the graph window in front, saved as text (File > Save Window As..., the sixth item).
save_table() {
  button $TABLE
  open_menu "$G" 0
  for _ in 1 2 3 4 5 6; do xdotool key Down; sleep 0.1; done
  xdotool key Return
  window "Save Table As" >/dev/null
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
  for _ in $(seq 50); do [ -f "$1.txt" ] && break; sleep 0.1; done
  [ -f "$1.txt" ] || fail "Save Table As did not write $1.txt"
  button $TABLE
}

# ---- A changed parameter, a dressed graph, saved and reopened

start "$share/Examples/Lotka-Volterra.tvm"
window "Lotka-Volterra.tvm - Equations" >/dev/null
sleep 0.5
# Model > Parameters by its key; the seventh row is the parameter a.
xdotool key ctrl+shift+p
window "Lotka-Volterra.tvm - Parameters" >/dev/null
sleep 0.5
for _ in $(seq 7); do xdotool key Down; sleep 0.05; done
xdotool type --delay 30 "0.8"
sleep 0.5
xdotool key ctrl+r
G=$(window "Lotka-Volterra.tvm - Run 1: prey, predator vs. TIME")
sleep 0.8

# The legend, dragged to the upper left; the grid off; a zoom band across the middle.
button $LEGEND
graph_geometry
drag $((CX + CW * 2 / 3)) $((CY + CH / 2)) $((CX + CW / 4)) $((CY + CH / 4))
button $GRID
graph_geometry
drag $((CX + CW * 3 / 10)) $((CY + CH * 3 / 10)) $((CX + CW * 7 / 10)) $((CY + CH * 7 / 10))
shot "$G" dressed
eval "$(xdotool getwindowgeometry --shell "$G")"
place="$X $Y $WIDTH $HEIGHT"
save_table "$work/first"
save_as "$work/P.tvm"
quit

start "$work/P.tvm"
G=$(window "P.tvm - prey, predator vs. TIME")
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$G")"
[ "$X $Y $WIDTH $HEIGHT" = "$place" ] || fail "the graph window moved: $X $Y $WIDTH $HEIGHT, not $place"
# A click on the strip above the graph brings the window in front of the parameters window.
graph_geometry
xdotool mousemove $((CX + CW - 40)) $((CY + 8)) click 1
sleep 0.5
shot "$G" reopened
xdotool key ctrl+r
window "P.tvm - Run 1: prey, predator vs. TIME" >/dev/null
sleep 0.8
shot "$G" reopened-run
save_table "$work/second"
cmp -s "$work/first.txt" "$work/second.txt" || fail "the run after reopening differs from the first"
head -c 40 "$work/second.txt" | grep -q "^TIME	prey:1	predator:1" || fail "the table does not start with its header"
quit

# ---- Import and Plot, then a model that reads the dataset

printf 'STOPTIME = 3\nDT = 0.25\nd/dt(x) = 1\nINIT x = 0\n' >"$work/m.txt"
"$make_model" "$work/m.txt" "$work/M.tvm"
printf 'time, level\n0, 1.5\n1, 2.5\n2, 3\n3, 2\n' >"$work/levels.txt"
start "$work/M.tvm"
e=$(window "M.tvm - Equations")
sleep 0.5
# Model > Import and Plot...: the menu's 21st item, placed by the items and separators above it
# (22 and 2 pixels) whatever they enable.
eval "$(xdotool getwindowgeometry --shell "$e")"
xdotool mousemove $((X + 100)) $((Y + 8)) click 1
sleep 0.5
shot "$e" model-menu
xdotool mousemove $((X + 160)) $((Y + 29 + 20 * 22 + 5 * 2)) click 1
window "Import Dataset" >/dev/null
choose_file "$work/levels.txt"
sleep 1
i=$(window "Import Dataset")
sleep 0.3
xdotool key Return
gone "Import Dataset"
G=$(window "M.tvm - #levelstxt vs. TIME")
sleep 0.8
shot "$G" imported

# An equation that reads the dataset, typed at the end of the equations; then Run.
xdotool windowactivate --sync "$e" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$e")"
xdotool mousemove $((X + 200)) $((Y + HEIGHT - 40)) click 1
sleep 0.3
xdotool key ctrl+End Return
xdotool type --delay 20 "level = #levelstxt(TIME)"
sleep 0.3
xdotool key ctrl+r
G=$(window "M.tvm - Run 1: #levelstxt, x, level vs. TIME")
sleep 0.8
shot "$G" model-reads-dataset
save_table "$work/levels_run"
tr '\r' '\n' <"$work/levels_run.txt" >"$work/levels_run.lf"
# The run's level at TIME 1 is the dataset's 2.5, at 2.5 halfway between 3 and 2.
grep -q "^ 1	.*	 2\.5$" "$work/levels_run.lf" || fail "level at TIME 1 is not 2.5: $(head -8 "$work/levels_run.lf")"
grep -q "^ 2\.5	.*	 2\.5$" "$work/levels_run.lf" || fail "level at TIME 2.5 is not 2.5"
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
