#!/usr/bin/env bash
# Quit with three changed models end to end under a private X server, without a window manager or
# under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through XTEST): each
# question about saving comes with its model's windows in front, belongs to the model's window in
# front and is centred over it, whichever model the user last worked in. The first model has its
# notes window open, the last one is untitled. Pictures of the whole screen go to the output folder
# (its subfolder "openbox" under that window manager).
#
#   quit_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# Waits for the question about saving, which window $1 must be in front for: the question belongs
# to it and is centred over it, and the window is what the user sees at its lower right corner,
# beside the question (where the windows opened after it lie over it unless it is in front). A
# picture of the screen goes to $out/$2.png. Leaves the question in $q.
question_over() {
  alert -v q
  x_query owner "$q"
  [ "$x_answer" = "$1" ] || fail "the question belongs to window $x_answer, not to \"$(title "$1")\""
  wait_for 30 centred_over "$q" "$1" ||
    fail "the question ($(frame_rect "$q")) is not centred over \"$(title "$1")\" ($(frame_rect "$1"))"
  size "$1"
  pointer_to "$1" $((WIDTH - 12)) $((HEIGHT - 12))
  wait_for 30 pointer_over "$1" || fail "\"$(title "$1")\" is not in front"
  focused "$q"
  screen "$2"
}

cp "$share/Examples/Lotka-Volterra.tvm" "$work/first.tvm"
cp "$share/Examples/Logistic Growth.tvm" "$work/second.tvm"
start "$work/first.tvm"

# The first model changed in its notes, the second (opened from the first) in its equations, and a
# new untitled model changed too: that one is in front.
window -v E1 "first.tvm - Equations"
menu "$E1" m n
window -v N1 "first.tvm - Notes"
type_in "$N1" "Notes to keep."
keys "$N1" ctrl+o
choose_file "$work/second.tvm" Open
window -v E2 "second.tvm - Equations"
type_in "$E2" "z = 1 "
keys "$E2" ctrl+n
window -v E3 "Untitled 1 - Equations"
type_in "$E3" "w = 2 "
screen before-quit

# Quit from the untitled model: the first model is asked about first, its notes window in front
# (the window of it last worked in), and not saved; then the second, cancelled, which ends quitting.
keys "$E3" ctrl+q
question_over "$N1" first-asked
dont_save "$q"
gone "first.tvm - Notes"
question_over "$E2" second-asked
answer Escape
window "second.tvm - Equations" >/dev/null

# Quit again, from the untitled model: the second model is asked about again, over its window, and
# not saved; then the untitled one, now in front, is not saved either and the program ends.
keys "$E3" ctrl+q
question_over "$E2" second-asked-again
dont_save "$q"
question_over "$E3" untitled-asked
dont_save "$q"
program_ended
echo "1 passed, 0 failed"
