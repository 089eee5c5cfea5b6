#!/usr/bin/env bash
# The parameters and datasets windows end to end under a private X server, driven with real X
# events (xdotool): open an example, open its parameters window, change a parameter by typing an
# expression, Save As, quit, start again on the saved file and find the changed value (the state
# string carries it, the window comes back); then open the datasets window, import a text file of
# numbers through the file chooser and the import dialog, see it listed, save, quit and find it
# again. Screenshots go to the output folder.
#
#   state_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="*.tvm log"
. "$(dirname "$0")/../../support/x_session.sh"

# Clicks at a point of a window's content; the content sits below the window's menu bar, whose
# height is the frame's height less the content's.
click_content() {
  local id=$1 x=$2 y=$3 content_height=$4
  eval "$(xdotool getwindowgeometry --shell "$id")"
  local bar=$((HEIGHT - content_height))
  xdotool mousemove --window "$id" "$x" $((bar + y)) click 1
}
# The file holds these bytes (given as printf escapes).
holds() { LC_ALL=C grep -aq "$(printf "$2")" "$1"; }

start "$share/Examples/Lotka-Volterra.tvm"
w=$(window "Lotka-Volterra.tvm - Equations")
sleep 0.5

# Model > Parameters by its key; the seventh row is the parameter a.
xdotool key ctrl+shift+p
p=$(window "Lotka-Volterra.tvm - Parameters")
sleep 0.5
shot "$p" parameters
for _ in $(seq 7); do xdotool key Down; sleep 0.05; done
xdotool type --delay 30 "2*pi"
sleep 0.5
shot "$p" parameter-changed
save_as "$work/P.tvm"
# The state string holds a's name and 2 pi as a double.
holds "$work/P.tvm" '\x18\x2d\x44\x54\xfb\x21\x19\x40' || fail "the changed value is not in the saved file"
quit

start "$work/P.tvm"
p=$(window "P.tvm - Parameters")
sleep 0.5
shot "$p" parameters-reopened
# The window came back with the model compiled (behind the equations window); a click on a's row
# (the seventh, rows of 14 pixels from 78 down) shows its value in the field again.
click_content "$p" 40 $((78 + 6 * 14 + 7)) 420
sleep 0.5
shot "$p" parameters-reopened-selected

# Model > Datasets by its key, then its Import button.
xdotool key ctrl+shift+d
ds=$(window "P.tvm - Datasets")
sleep 0.5
printf 'time, level\n0, 1.5\n1, 2.5\n2, 3\n3, 2\n' >"$work/levels.txt"
click_content "$ds" 40 236 260
window "Import Dataset" >/dev/null
choose_file "$work/levels.txt"
sleep 1
i=$(window "Import Dataset")
sleep 0.5
shot "$i" import-dialog
xdotool key Return
gone "Import Dataset"
sleep 0.5
shot "$ds" datasets
save_as "$work/D.tvm"
holds "$work/D.tvm" '#levelstxt' || fail "the dataset is not in the saved file"
holds "$work/D.tvm" '\x18\x2d\x44\x54\xfb\x21\x19\x40' || fail "the changed value was lost"
quit

start "$work/D.tvm"
ds=$(window "D.tvm - Datasets")
window "D.tvm - Parameters" >/dev/null
sleep 0.5
shot "$ds" datasets-reopened
# The dataset's row clicked (a first click brings the window forward), then the Rename...
# button: the dialog, cancelled.
xdotool mousemove --window "$ds" 60 36 click 1
sleep 0.8
xdotool mousemove --window "$ds" 60 36 click 1
sleep 0.8
shot "$ds" datasets-selected
click_content "$ds" 185 236 260
r=$(window "Rename Dataset")
sleep 0.5
shot "$r" rename-dialog
xdotool key Escape
gone "Rename Dataset"
quit
echo "1 passed, 0 failed"
