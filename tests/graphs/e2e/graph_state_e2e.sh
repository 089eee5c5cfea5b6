#!/usr/bin/env bash
# Graph windows in the saved model end to end under a private X server, driven with real X events
# (sent by the watcher through XTEST). First: open an example, change a parameter in the parameters
# window, run, show the legend and drag it, turn the grid off and zoom with a band, save the run's
# table, Save As, quit; start again on the saved file, find the graph window where it was, run again
# and save the table: the two tables are the same bytes. Then: open a model, choose Model > Import
# and Plot, import a text file of numbers into a graph window, add an equation that reads the
# dataset, run and find the dataset's values in the run's table. Screenshots go to the output
# folder.
#
#   graph_state_e2e.sh <tolvane> <share folder> <output folder> <tolvane_make_model>
set -euo pipefail
tolvane=$1 share=$2 out=$3 make_model=$4
keep="*.tvm *.txt log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/graph_window.sh"

# The table of the graph window in front, saved as text (File > Save Window As..., which reads
# Save Table As... then).
save_table() {
  local s
  button $TABLE
  menu "$G" f e
  window -v s "Save Table As"
  keys "$s" ctrl+a
  type_text "$1"
  key Return
  wait_file "$1.txt"
  gone_id "$s"
  button $TABLE
}

# ---- A changed parameter, a dressed graph, saved and reopened

start "$share/Examples/Lotka-Volterra.tvm"
window -v w "Lotka-Volterra.tvm - Equations"
# Model > Parameters by its key; the seventh row is the parameter a.
keys "$w" ctrl+shift+p
window -v p "Lotka-Volterra.tvm - Parameters"
keys "$p" Down Down Down Down Down Down Down
type_in "$p" "0.8"
keys "$p" ctrl+r
window -v G "Lotka-Volterra.tvm - Run 1: prey, predator vs. TIME"

# The legend, dragged to the upper left; the grid off; a zoom band across the middle.
button $LEGEND
graph_geometry
drag "$G" $((CX + CW * 2 / 3)) $((CY + CH / 2)) $((CX + CW / 4)) $((CY + CH / 4))
button $GRID
graph_geometry
drag "$G" $((CX + CW * 3 / 10)) $((CY + CH * 3 / 10)) $((CX + CW * 7 / 10)) $((CY + CH * 7 / 10))
shot "$G" dressed
at=$(place "$G")
save_table "$work/first"
save_as "$work/P.tvm"
quit Return      # the runs shown in graph windows may go

start "$work/P.tvm"
window -v G "P.tvm - prey, predator vs. TIME"
[ "$(place "$G")" = "$at" ] || fail "the graph window moved: $(place "$G"), not $at"
focus "$G"
shot "$G" reopened
keys "$G" ctrl+r
window "P.tvm - Run 1: prey, predator vs. TIME" >/dev/null
shot "$G" reopened-run
save_table "$work/second"
cmp -s "$work/first.txt" "$work/second.txt" || fail "the run after reopening differs from the first"
head -c 40 "$work/second.txt" | grep -q "^TIME	prey:1	predator:1" || fail "the table does not start with its header"
quit Return

# ---- Import and Plot, then a model that reads the dataset

printf 'STOPTIME = 3\nDT = 0.25\nd/dt(x) = 1\nINIT x = 0\n' >"$work/m.txt"
"$make_model" "$work/m.txt" "$work/M.tvm"
printf 'time, level\n0, 1.5\n1, 2.5\n2, 3\n3, 2\n' >"$work/levels.txt"
start "$work/M.tvm"
window -v e "M.tvm - Equations"
# Model > Import and Plot..., with a picture of the open menu.
open_menu "$e" m
screen model-menu
pick a
import_dataset "$work/levels.txt"
window -v G "M.tvm - #levelstxt vs. TIME"
shot "$G" imported

# An equation that reads the dataset, typed at the end of the equations; then Run.
size "$e"
click "$e" 200 $((HEIGHT - 40))
keys "$e" ctrl+End Return
type_in "$e" "level = #levelstxt(TIME)"
keys "$e" ctrl+r
window -v G "M.tvm - Run 1: #levelstxt, x, level vs. TIME"
shot "$G" model-reads-dataset
save_table "$work/levels_run"
tr '\r' '\n' <"$work/levels_run.txt" >"$work/levels_run.lf"
# The run's level at TIME 1 is the dataset's 2.5, at 2.5 halfway between 3 and 2.
grep -q "^ 1	.*	 2\.5$" "$work/levels_run.lf" || fail "level at TIME 1 is not 2.5: $(head -8 "$work/levels_run.lf")"
grep -q "^ 2\.5	.*	 2\.5$" "$work/levels_run.lf" || fail "level at TIME 2.5 is not 2.5"
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
