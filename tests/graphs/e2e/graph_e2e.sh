#!/usr/bin/env bash
# The graph window end to end under a private X server, driven with real X events (sent by the
# watcher through XTEST): open an example, run it from the Model menu, see its graph window; turn
# overlay on and run again with the key (Runs 1-2), show the legend and drag it to a corner, lock
# the window, click in the plot with the readout on, zoom with a mouse drag, look at the
# choose-variables and axis dialogs, switch to the table and save it through the file dialog.
# Screenshots go to the output folder (its subfolder "openbox" under that window manager).
#
#   graph_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/graph_window.sh"
. "$(dirname "$0")/steps.sh"

start "$share/Examples/Lotka-Volterra.tvm"
window -v w "Lotka-Volterra.tvm - Equations"

# Model > Run.
menu "$w" m r
window -v G "Lotka-Volterra.tvm - Run 1: prey, predator vs. TIME"
shot "$G" graph

# Overlay on, then the Run key: both runs stay.
button $OVERLAY
keys "$G" ctrl+r
window "Lotka-Volterra.tvm - Runs 1-2: prey, predator vs. TIME" >/dev/null

# The legend, dragged from the middle to the top right corner; then the window is locked.
button $LEGEND
graph_geometry
drag "$G" $((CX + CW * 2 / 3)) $((CY + CH / 2)) $((CX + CW - 70)) $((CY + 60))
button $LOCK
shot "$G" graph-overlay

# Readout: a click in the plot shows the values under the cross-hair in the strip.
button $READOUT
graph_geometry
snap -v before "$G"
click "$G" $((CX + CW * 2 / 5)) $((CY + CH / 2))
changed "$G" "$before"
shot "$G" readout
button $READOUT

# Zoom: a band dragged across the plot.
graph_geometry
drag "$G" $((CX + CW * 3 / 10)) $((CY + CH * 3 / 10)) $((CX + CW * 3 / 5)) $((CY + CH * 3 / 5))
shot "$G" zoomed

# Graph > Choose Variables... and Axis Settings... (its Scales panel, then its Labels panel from
# the tab), each looked at on the whole screen too, cancelled.
menu "$G" g c
window -v c "Choose Variables"
shot "$c" choose-variables
look_at "$c" choose-variables-screen
keys "$c" Escape
gone "Choose Variables"
menu "$G" g a
window -v a "Axis Settings"
shot "$a" axis-dialog
look_at "$a" axis-scales-screen
snap -v before "$a"
click "$a" 110 28             # the second tab: Labels
changed "$a" "$before"
look_at "$a" axis-labels-screen
keys "$a" Escape
gone "Axis Settings"

# The table, saved as text through the file dialog (File > Save Window As...).
button $TABLE
shot "$G" table
menu "$G" f e
window -v s "Save Table As"
keys "$s" ctrl+a
type_text "$work/runs"
key Return
# The table has a header and 2501 rows (separated by returns).
rows() { [ "$(tr '\r' '\n' <"$work/runs.txt" | wc -l)" = 2501 ]; }
wait_file "$work/runs.txt"
wait_for 30 rows || fail "the saved table does not have 2501 rows"
head -c 40 "$work/runs.txt" | grep -q "^TIME	prey:1	predator:1" || fail "the saved table does not start with its header"
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
