#!/usr/bin/env bash
# Long runs end to end under a private X server with real X events (sent by the watcher through
# XTEST), looking at pictures of the whole screen: after a menu, a message or a key during a run,
# Stop (its button, Escape, Ctrl+.) ends the run, the progress dialog closes and the rows so far are
# shown; the menus of a window's own menu bar show and act on that window, and during a run their
# items follow the busy rules whichever window was in front. Pictures go to the output folder (its
# subfolder "openbox" under that window manager).
#
#   stop_e2e.sh <tolvane> <share folder> <output folder> <tolvane_make_model>
set -euo pipefail
tolvane=$1 share=$2 make_model=$4
out=$3
keep="*.tvm menus log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/steps.sh"

# A run of minutes unless stopped: 3e9 Euler steps, a row every 1e5 of them.
printf 'METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 300\rDT = 1e-7\rDTOUT = 0.01\r\rd/dt(x) = -x\rINIT x = 1\r' \
  >"$work/long.txt"
"$make_model" "$work/long.txt" "$work/long.tvm"

# Starts a run with the key in window $1 and waits for its progress dialog, until it has taken the
# keyboard (as it does when it shows: a window activated before that would lose it); prints the
# dialog's id.
run() {
  local r
  keys "$1" ctrl+r
  window -v r Running
  focused "$r"
  echo "$r"
}
# The run ended early: the progress dialog goes and the graph window, which showed no run, shows
# it. Leaves a picture of the screen as $out/$1.png.
stopped() {
  gone Running 60
  window -v G "long.tvm - Run 1: x vs. TIME"
  screen "$1"
}
# Graph > Discard All Runs in the graph window.
discard_runs() {
  menu "$G" g d
  window -v G "long.tvm - x vs. TIME"
}
# The enabled (+) and disabled (-) marks of a menu log line, without the texts.
marks() { echo "$1" | cut -f3- | tr '\t' '\n' | cut -c1 | tr -d '\n'; }

start "$work/long.tvm"
window -v E "long.tvm - Equations"
R=$(run "$E")
window -v G "long.tvm - x vs. TIME"

# During the run the equations window's File menu, opened with the mouse, follows the busy rules:
# the same with the progress dialog in front as with the graph window clicked last.
click_menu "$E"
screen file-menu-running
close_menu
first=$(menu_line "long.tvm - Equations" File)
click_window "$G" 75
click_menu "$E"
close_menu
second=$(menu_line "long.tvm - Equations" File)
[ "$(marks "$first")" = "$(marks "$second")" ] ||
  fail "the File menu changes during a run: \"$first\" then \"$second\""
for item in New Close Quit; do
  echo "$second" | grep -q "	+$item" || fail "$item is not enabled during a run: $second"
done

# The graph window's File > Close is refused with a message; answered with Return, the progress
# dialog is on top again, painted, and its Stop button ends the run.
click_window "$G" 75
menu "$G" f c
alert >/dev/null
screen close-refused
answer Return
over_button "$R"
screen after-message
mouse_click
stopped stopped-by-button

# After a menu closed with Escape, Escape stops the next run, wherever the keys are.
discard_runs
R=$(run "$G")
open_menu "$E" e
close_menu
key Escape
stopped stopped-by-escape

# After a click into another window, which keeps the keys, the progress dialog stays on top and
# Ctrl+. stops the run.
discard_runs
R=$(run "$G")
click_window "$E" 25
focused "$E"
over_button "$R"
key ctrl+period
stopped stopped-by-ctrl-period

# With the graph window in front, the equations window's own File menu, opened with the mouse,
# names and acts on the equations window: its Close closes that window, and the graph window keeps
# its runs.
click_window "$G" 75
click_menu "$E"
pick c
gone "long.tvm - Equations"
menu_line "long.tvm - Equations" File | grep -q "	+Save Equations As" ||
  fail "the equations window's File menu does not name its own window"
window "long.tvm - Run 1: x vs. TIME" >/dev/null
screen equations-closed
echo "1 passed, 0 failed"
