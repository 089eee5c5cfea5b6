#!/usr/bin/env bash
# The parameters window's field end to end under a private X server, without a window manager or
# under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through XTEST): a
# value typed after a row is chosen replaces the value shown, whether the row was clicked or
# reached with the arrow keys, at the first choice and the next ones, when the row chosen is
# clicked again, and after runs started from the window's Run button and by Ctrl+R. After each
# value, File > Save Parameters As writes the list, which must hold exactly the value typed.
# Pictures of the whole screen go to the output folder.
#
#   parameters_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"
start "$work/L.tvm"
window -v w "L.tvm - Equations"
keys "$w" ctrl+shift+p
window -v p "L.tvm - Parameters"
focused "$p"

# Clicks (x, y) of the parameters window's content (420 high, below its menu bar) as a user does
# who has brought the window to the front: once nothing covers it there.
click_in_p() {
  focus "$p"
  size "$p"
  pointer_to "$p" "$1" $((HEIGHT - 420 + $2))
  wait_for 30 pointer_over "$p" || fail "the parameters window stays covered at ($1, $2)"
  mouse_click
}
# The rows, 14 pixels high from 78 down the content: STARTTIME, STOPTIME, DT, DTOUT, INIT prey,
# INIT predator, a, b, c, d. `row` is the one selected.
row=0
click_row() {
  click_in_p 40 $((78 + ($1 - 1) * 14 + 7))
  row=$1
}
# Moves the selection to row $1 with the arrow keys, in the window that has the keyboard.
key_to_row() {
  local k=Down step=1
  [ "$1" -lt "$row" ] && k=Up step=-1
  while [ "$row" -ne "$1" ]; do
    key "$k"
    row=$((row + step))
  done
}
# Types $2 and Return, then saves the list as $work/$1.txt and fails unless parameter $3 reads $2
# there (the list writes a blank before a value that is not negative, and a carriage return after
# each row).
typed() {
  local name=$1 value=$2 parm=$3 list
  type_text "$value"
  key Return
  menu "$p" f e
  choose_file "$work/$name.txt" "Save Parameters As"
  wait_file "$work/$name.txt" STARTTIME
  IFS= read -r -d '' list <"$work/$name.txt" || true
  [[ $'\r'$list == *$'\r'"$parm"$'\t'" $value"$'\r'* ]] ||
    fail "after typing $value, $parm reads otherwise: ${list//$'\r'/ | }"
  focused "$p"
}

click_row 7
typed first 2 a
click_row 3
typed second 0.05 DT
click_row 3 # the same row again
typed same-row 0.04 DT
key_to_row 7 # from DT to a with the arrow keys
typed by-keys 3 a
screen before-runs

# The window's Run button: the graph window comes to the front, over the parameters window; the
# parameters window brought back (as from the Window menu), c's row is clicked.
click_in_p 270 396
wait_window -v G "^L\.tvm - Run 1: " 30 --onlyvisible
focused "$G"
click_row 9
typed after-run 0.2 c
# Ctrl+R from the parameters window, then the arrow keys in it once it is in front again.
keys "$p" ctrl+r
focused "$G"
focus "$p"
key_to_row 8
typed after-second-run 0.5 b
screen after-runs

quit Return
echo "1 passed, 0 failed"
