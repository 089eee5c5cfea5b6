#!/usr/bin/env bash
# Long runs end to end under a private X server with real X events (xdotool), looking at pictures
# of the whole screen: after a menu, a message or a key during a run, Stop (its button, Escape,
# Ctrl+.) ends the run, the progress dialog closes and the rows so far are shown; the menus of a
# window's own menu bar show and act on that window, and during a run their items follow the busy
# rules whichever window was in front. Pictures go to the output folder (its subfolder "openbox"
# under that window manager).
#
#   stop_e2e.sh <tolvane> <share folder> <output folder> <tolvane_make_model>
set -euo pipefail
tolvane=$1 share=$2 make_model=$4
out=$3
keep="*.tvm menus log"
. "$(dirname "$0")/../../../support/x_session.sh"
. "$(dirname "$0")/../../../support/x_screen.sh"

# A run of minutes unless stopped: 3e9 Euler steps, a row every 1e5 of them.
printf 'METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 300\rDT = 1e-7\rDTOUT = 0.01\r\rd/dt(x) = -x\rINIT x = 1\r' \
  >"$work/long.txt"
"$make_model" "$work/long.txt" "$work/long.tvm"

# The place and size of window $1 (an id) as x, y, w and h.
geometry() {
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
                                    /^  Width/ {print "w=" $NF} /^  Height/ {print "h=" $NF}')"
}
# Clicks window $1 (an id) as a user who brings it to the front: near its bottom edge, $2 percent of
# its width from the left (where neither the progress dialog nor the other window covers it).
click_window() {
  geometry "$1"
  xdotool mousemove $((x + w * $2 / 100)) $((y + h - 30)) click 1
}
# Waits until window $1 (an id) has the keyboard.
focused() {
  for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "\"$(xdotool getwindowname "$1")\" does not get the keyboard"
}
# Puts the pointer over the Stop button of the progress dialog $1 (an id) and waits until the
# dialog (or the window manager's frame around it) is what lies under it, on top of the others.
over_stop() {
  local WINDOW frame
  geometry "$1"
  frame=$(($(xwininfo -id "$1" -tree | awk '/Parent window id/ {print $4}')))
  xdotool mousemove $((x + w - 65)) $((y + h - 30))
  for _ in $(seq 100); do
    eval "$(xdotool getmouselocation --shell 2>/dev/null | grep '^WINDOW=')"
    [ "${WINDOW:-}" = "$1" ] || [ "${WINDOW:-}" = "$frame" ] && return 0
    sleep 0.1
  done
  fail "the Stop button of \"$(xdotool getwindowname "$1")\" stays covered"
}
# Starts a run from the keyboard and waits for its progress dialog; prints the dialog's id.
run() {
  xdotool key ctrl+r
  window Running 30
}
# The run ended early: the progress dialog goes (within a generous limit) and the graph window,
# which showed no run, shows it. Leaves a picture as $out/$1.png.
stopped() {
  gone Running 60
  G=$(window "long.tvm - Run 1: x vs. TIME")
  screen_painted "$1"
}
# Graph > Discard All Runs in the graph window.
discard_runs() {
  click_window "$G" 75
  choose_menu_item "$G" Graph "Discard All Runs"
  G=$(window "long.tvm - x vs. TIME")
}
# The enabled (+) and disabled (-) marks of a menu log line, without the texts.
marks() { echo "$1" | cut -f3- | tr '\t' '\n' | cut -c1 | tr -d '\n'; }

start "$work/long.tvm"
E=$(window "long.tvm - Equations")
R=$(run)
G=$(window "long.tvm - x vs. TIME")

# During the run the equations window's File menu follows the busy rules: the same with the
# progress dialog in front as with the graph window clicked last.
open_menu_titled "$E" File >/dev/null
screen_painted file-menu-running
close_menu
first=$(menu_line "long.tvm - Equations" File)
click_window "$G" 75
open_menu_titled "$E" File >/dev/null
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
choose_menu_item "$G" File Close
alert >/dev/null
screen_painted close-refused
xdotool key Return
alerts_gone
over_stop "$R"
screen_painted after-message
xdotool click 1
stopped stopped-by-button

# After a menu closed with Escape, Escape stops the next run, wherever the keys are.
discard_runs
R=$(run)
open_menu_titled "$E" Edit >/dev/null
close_menu
xdotool key Escape
stopped stopped-by-escape

# After a click into another window, which keeps the keys, the progress dialog stays on top and
# Ctrl+. stops the run.
discard_runs
R=$(run)
click_window "$E" 25
focused "$E"
over_stop "$R"
xdotool key ctrl+period
stopped stopped-by-ctrl-period

# With the graph window in front, the equations window's own File menu names and acts on the
# equations window: its Close closes that window, and the graph window keeps its runs.
click_window "$G" 75
choose_menu_item "$E" File Close
gone "long.tvm - Equations"
menu_line "long.tvm - Equations" File | grep -q "	+Save Equations As" ||
  fail "the equations window's File menu does not name its own window"
window "long.tvm - Run 1: x vs. TIME" >/dev/null
screen_painted equations-closed
echo "1 passed, 0 failed"
