#!/usr/bin/env bash
# Alerts end to end under a private X server, without a window manager or under openbox (the last
# argument), driven with real X events (xdotool): a compile error (the error dialog) and the
# question when a changed model closes (an alert with three buttons) come up titled "Tolvane",
# belong to the window that raised them and are centred over it. Pictures of the whole screen go
# to the output folder.
#
#   alerts_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/../../support/x_screen.sh"

# The centre of window $1, frame included, as "x y".
centre() { frame_rect "$1" | awk '{print int(($1 + $3) / 2), int(($2 + $4) / 2)}'; }
# True when window $1 is centred over window $2 (to a pixel).
centred_over() {
  local ax ay bx by
  read -r ax ay <<<"$(centre "$1")"
  read -r bx by <<<"$(centre "$2")"
  [ $((ax - bx)) -ge -1 ] && [ $((ax - bx)) -le 1 ] && [ $((ay - by)) -ge -1 ] && [ $((ay - by)) -le 1 ]
}
# The window that window $1 belongs to (its WM_TRANSIENT_FOR), in decimal.
owner_of() { xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p' | xargs printf '%d\n' 2>/dev/null; }
# Waits for the alert, checks its title, owner and place; $2 names its picture.
check_alert() {
  local a
  a=$(alert)
  [ "$(xdotool getwindowname "$a")" = Tolvane ] || fail "the alert is titled \"$(xdotool getwindowname "$a")\""
  [ "$(owner_of "$a")" = "$1" ] || fail "the alert belongs to window $(owner_of "$a"), not to $1"
  wait_for 10 centred_over "$a" "$1" ||
    fail "the alert ($(frame_rect "$a")) is not centred over its window ($(frame_rect "$1"))"
  wait_for 5 focus_on "^Tolvane\$" || fail "the alert has no focus"
  wait_for 10 painted "$a" || fail "the alert stays black"
  screen "$2"
  shot "$a" "$2-alert"
}

cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"
start "$work/L.tvm"
w=$(wait_window "^L.tvm - Equations\$" 20 --onlyvisible)
wait_for 10 focus_on "^L.tvm - Equations\$" || fail "the equations window has no focus"

# A compile error: the error dialog.
xdotool type --delay 10 "x = (("
xdotool key ctrl+k
check_alert "$w" compile-error
xdotool key Escape
alerts_gone

# Closing the changed model: the question, cancelled; then quitting saves it.
wait_for 5 focus_on "^L.tvm - Equations\$" || fail "the equations window has no focus again"
xdotool key ctrl+w
check_alert "$w" save-changes
xdotool key Escape
alerts_gone
wait_for 5 focus_on "^L.tvm - Equations\$" || fail "the equations window has no focus after the question"
xdotool key ctrl+q
check_alert "$w" save-changes-on-quit
xdotool key Return
program_ended
echo "1 passed, 0 failed"
