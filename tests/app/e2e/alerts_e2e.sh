#!/usr/bin/env bash
# Alerts end to end under a private X server, without a window manager or under openbox
# (E2E_WM=openbox), driven with real X events (sent by the watcher through XTEST): a compile error
# (the error dialog) and the question when a changed model closes (an alert with three buttons) come
# up titled "Tolvane", belong to the window that raised them, are centred over it and take the
# keyboard. Under the window manager the first message is made while the manager is held up, so that
# its frame is not known when it is placed: once framed, it is centred all the same and keeps its
# size. Pictures of the whole screen go to the output folder.
#
#   alerts_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# Sets `area` to the size of the alert's own area, "width height".
alert_size() {
  local a
  alert -v a
  size "$a"
  area="$WIDTH $HEIGHT"
}
# Waits for the alert, checks its title, owner, place and keyboard; $2 names its picture.
check_alert() {
  local a
  alert -v a
  x_query title "$a"
  [ "$x_answer" = Tolvane ] || fail "the alert is titled \"$x_answer\""
  x_query owner "$a"
  [ "$x_answer" = "$1" ] || fail "the alert belongs to window $x_answer, not to $1"
  wait_for 30 centred_over "$a" "$1" ||
    fail "the alert ($(frame_rect "$a")) is not centred over its window ($(frame_rect "$1"))"
  focused "$a"
  screen "$2"
  shot "$a" "$2-alert"
}

cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"
start "$work/L.tvm"
window -v w "L.tvm - Equations"
focused "$w"

# A compile error: the error dialog. Under the window manager, the manager is stopped until the
# program has made the dialog (and has given up asking the manager for its frame).
type_text "x = ((" 5
[ -z "$wm" ] || kill -STOP "$wmpid"
key ctrl+k
if [ -n "$wm" ]; then
  alert_made 30 || fail "no message was made"
  kill -CONT "$wmpid"
fi
check_alert "$w" compile-error
alert_size
first=$area
answer Escape

# The same error again, the frame known by now: the same size, centred.
focused "$w"
key ctrl+k
check_alert "$w" compile-error-again
alert_size
[ "$area" = "$first" ] || fail "the error dialog is $area now, $first the first time"
answer Escape

# Closing the changed model: the question, cancelled; then quitting saves it.
focused "$w"
key ctrl+w
check_alert "$w" save-changes
answer Escape
focused "$w"
key ctrl+q
check_alert "$w" save-changes-on-quit
answer Return
program_ended
echo "1 passed, 0 failed"
