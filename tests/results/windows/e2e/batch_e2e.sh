#!/usr/bin/env bash
# Batch runs and sliders end to end under a private X server, driven with real X events
# (xdotool): open the logistic-growth example, run a batch over r as the mean and standard
# deviation from the Model menu's Batch Runs dialog (three curves), define a slider over r in the
# Define Sliders dialog, and drag it in the sliders window: the model runs again with the new r.
# Screenshots go to the output folder.
#
#   batch_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
. "$(dirname "$0")/../../../support/x_session.sh"

geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# Clicks at (x, y) of a window's content; dialogs have no menu bar, so their content is the window.
click_at() {
  geometry "$1"
  # shellcheck disable=SC2086
  xdotool mousemove $((X + $2)) $((Y + $3)) click ${4:-1}
  sleep 0.3
}
# Opens the Model menu of a document window (File, Edit, Model) from the keyboard, which
# highlights its first enabled item, moves down n enabled items and chooses that one.
model_item() {
  open_menu "$1" 2
  for _ in $(seq "$2"); do xdotool key Down; sleep 0.05; done
  xdotool key Return
  sleep 0.3
}
# Chooses the Model menu item that opens the window of this title. Which items are enabled
# depends on the model's state (Compile) and on the tools the program has, so the counts given
# are tried in turn; a window that is not the one wanted is dismissed with Escape.
model_item_titled() {
  local win=$1 title=$2 n id
  shift 2
  for n in "$@"; do
    model_item "$win" "$n"
    id=$(timeout 2 xdotool search --sync --name "^$title\$" 2>/dev/null | head -1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return
    fi
    xdotool key Escape
    sleep 0.3
  done
  fail "no Model menu item opened \"$title\""
}

"$tolvane" "$share/Examples/Logistic Growth.tvm" >"$work/log" 2>&1 &
tpid=$!
w=$(window "Logistic Growth.tvm - Equations")
sleep 0.5

# Model > Batch Runs... (the ninth item after Compile, which is enabled before the first
# compile): five runs over r from 0.4 to 1.2, as the mean with the mean minus and plus one
# standard deviation.
b=$(model_item_titled "$w" "Batch Runs" 9 8)
sleep 0.4
click_at "$b" 220 30          # the parameter pop-up
sleep 0.3
xdotool type r
xdotool key Return
sleep 0.3
click_at "$b" 160 69          # number of runs
xdotool key ctrl+a
xdotool type 5
click_at "$b" 200 133         # initial value
xdotool key ctrl+a
xdotool type 0.4
click_at "$b" 200 165         # final value
xdotool key ctrl+a
xdotool type 1.2
click_at "$b" 40 309          # mean and standard deviation
sleep 0.3
shot "$b" batch-dialog
xdotool key Return
G=$(window "Logistic Growth.tvm - Runs 1-3: N, exact vs. TIME")
sleep 0.8
shot "$G" batch-mean-sd

# Model > Parameter Plot... and Sensitivity... (after the compile, the tenth and eleventh enabled
# items), looked at and cancelled.
p=$(model_item_titled "$G" "Parameter Plot" 10 11 9)
sleep 0.4
shot "$p" parameter-plot-dialog
xdotool key Escape
gone "Parameter Plot"
s=$(model_item_titled "$G" "Sensitivity" 11 12 10)
sleep 0.4
shot "$s" sensitivity-dialog
xdotool key Escape
gone "Sensitivity"
# Model > Check DT (the twelfth enabled item): two runs and their report.
c=$(model_item_titled "$G" "Check DT Report" 12 13 11)
sleep 0.4
shot "$c" check-dt-report
xdotool key Return
gone "Check DT Report"

# Model > Define Sliders...: r gets a slider (a double-click on its row adds it).
d=$(model_item_titled "$G" "Define Sliders" 13 14 15 16 17)
sleep 0.4
click_at "$d" 60 110 "--repeat 2 1"   # the row of r: STARTTIME, STOPTIME, DT, DTOUT, INIT N, r
sleep 0.4
shot "$d" define-sliders
xdotool key Return
S=$(window "Logistic Growth.tvm - Sliders")
sleep 0.6
shot "$S" sliders

# The slider's handle, dragged a quarter of the way to the right (r from 0.8 to about 1.2): on
# release the model runs once more, replacing the batch's curves. The slider keeps 78 pixels to
# the window's right edge and is 180 wide; the panel's middle is 17 pixels below the content's
# top (the window's content, 48 high, lies below its menu bar).
geometry "$S"
sx=$((X + WIDTH - 168)) sy=$((Y + HEIGHT - 48 + 17))
xdotool mousemove "$sx" "$sy" mousedown 1
sleep 0.2
for step in 1 2 3 4 5; do
  xdotool mousemove $((sx + step * 9)) "$sy"
  sleep 0.05
done
shot "$S" slider-dragged
xdotool mouseup 1
window "Logistic Growth.tvm - Run 1: N, exact vs. TIME" >/dev/null
sleep 0.6
shot "$S" slider-released
shot "$G" slider-run

kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
