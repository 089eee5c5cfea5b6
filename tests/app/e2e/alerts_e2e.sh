#!/usr/bin/env bash
# Alerts end to end under a private X server, without a window manager or under openbox
# (E2E_WM=openbox), driven with real X events (xdotool): a compile error (the error dialog) and the
# question when a changed model closes (an alert with three buttons) come up titled "Tolvane",
# belong to the window that raised them, are centred over it and take the keyboard. Under the
# window manager the first message is made while the manager is held up, so that its frame is not
# known when it is placed: once framed, it is centred all the same and keeps its size. Pictures of
# the whole screen go to the output folder.
#
#   alerts_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# The centre of window $1, frame included, as "x y".
centre() {
  local left top right bottom
  read -r left top right bottom <<<"$(frame_rect "$1")"
  echo "$(((left + right) / 2)) $(((top + bottom) / 2))"
}
# True when window $1 is centred over window $2 (to a pixel).
centred_over() {
  local ax ay bx by
  read -r ax ay <<<"$(centre "$1")"
  read -r bx by <<<"$(centre "$2")"
  [ $((ax - bx)) -ge -1 ] && [ $((ax - bx)) -le 1 ] && [ $((ay - by)) -ge -1 ] && [ $((ay - by)) -le 1 ]
}
# The window that window $1 belongs to (its WM_TRANSIENT_FOR), in decimal; 0 for none.
owner_of() {
  local owner
  owner=$(xprop -id "$1" WM_TRANSIENT_FOR)
  [[ "$owner" = *"window id # "* ]] && echo $((${owner##*# })) || echo 0
}
# The size of the alert's own area, "width height".
alert_size() {
  local x y w h
  read -r x y w h <<<"$(place "$1")"
  echo "$w $h"
}
# Waits for the alert, checks its title, owner, place and keyboard; $2 names its picture.
check_alert() {
  local a
  a=$(alert)
  [ "$(title "$a")" = Tolvane ] || fail "the alert is titled \"$(title "$a")\""
  [ "$(owner_of "$a")" = "$1" ] || fail "the alert belongs to window $(owner_of "$a"), not to $1"
  wait_for 30 centred_over "$a" "$1" ||
    fail "the alert ($(frame_rect "$a")) is not centred over its window ($(frame_rect "$1"))"
  focused "$a"
  screen "$2"
  shot "$a" "$2-alert"
}
# True when the program has made its message (a dialog titled "Tolvane"), shown or not yet.
alert_made() {
  local id
  for id in $(xdotool search --all --pid "$tpid" --name '^Tolvane$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG && return 0
  done
  return 1
}

cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"
start "$work/L.tvm"
w=$(window "L.tvm - Equations")
focused "$w"

# A compile error: the error dialog. Under the window manager, the manager is stopped until the
# program has made the dialog (and has given up asking the manager for its frame).
xdotool type --delay 10 "x = (("
[ -z "$wm" ] || kill -STOP "$wmpid"
xdotool key ctrl+k
if [ -n "$wm" ]; then
  wait_for 30 alert_made || fail "no message was made"
  kill -CONT "$wmpid"
fi
check_alert "$w" compile-error
first=$(alert_size "$(alert)")
answer Escape

# The same error again, the frame known by now: the same size, centred.
focused "$w"
xdotool key ctrl+k
check_alert "$w" compile-error-again
[ "$(alert_size "$(alert)")" = "$first" ] ||
  fail "the error dialog is $(alert_size "$(alert)") now, $first the first time"
answer Escape

# Closing the changed model: the question, cancelled; then quitting saves it.
focused "$w"
xdotool key ctrl+w
check_alert "$w" save-changes
answer Escape
focused "$w"
xdotool key ctrl+q
check_alert "$w" save-changes-on-quit
answer Return
program_ended
echo "1 passed, 0 failed"
