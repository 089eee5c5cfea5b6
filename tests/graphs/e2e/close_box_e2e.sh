#!/usr/bin/env bash
# Close boxes of the modal windows end to end under a private X server, without a window manager or
# under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through XTEST).
# Each kind of modal window is closed by the window manager's close request, as a click on its
# frame's close box makes it (without a window manager, by the request a window manager sends the
# window): the program's dialogs and tab dialogs act as Cancel, the print preview as Close, the
# About box and the error message as OK, a question as Cancel, the progress dialog of a run as
# Stop, the toolkit's file chooser as its Cancel. Each window goes, and the keyboard goes back to
# the window that had it. Under the window manager the dialogs are dialogs that may be closed and
# not resized or maximised, and a real click on the close box of one closes it. Pictures of the
# whole screen go to the output folder.
#
#   close_box_e2e.sh <tolvane> <share folder> <output folder> <tolvane_make_model>
set -euo pipefail
tolvane=$1 share=$2 out=$3 make_model=$4
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# A run of minutes unless stopped: 3e9 Euler steps, a row every 1e5 of them.
printf 'METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 300\rDT = 1e-7\rDTOUT = 0.01\r\rd/dt(x) = -x\rINIT x = 1\r' \
  >"$work/long.txt"
"$make_model" "$work/long.txt" "$work/long.tvm"
cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"

# Under the window manager, window $1 is a dialog that the window manager lets the user close but
# neither resize nor maximise. (Openbox keeps its maximise button and offers to minimise every
# dialog: the actions it allows are what count.)
framed_as_dialog() {
  [ -n "$wm" ] || return 0
  x_query atoms "$1" _NET_WM_WINDOW_TYPE
  [ "${x_answer%%$'\n'*}" = _NET_WM_WINDOW_TYPE_DIALOG ] ||
    fail "\"$(title "$1")\" is not a dialog: ${x_answer//$'\n'/ }"
  x_query atoms "$1" _NET_WM_ALLOWED_ACTIONS
  [[ $'\n'"$x_answer"$'\n' = *$'\n'_NET_WM_ACTION_CLOSE$'\n'* ]] ||
    fail "\"$(title "$1")\" cannot be closed: ${x_answer//$'\n'/ }"
  [[ "$x_answer" != *_NET_WM_ACTION_RESIZE* && "$x_answer" != *_NET_WM_ACTION_MAXIMIZE* ]] ||
    fail "\"$(title "$1")\" can be resized or maximised: ${x_answer//$'\n'/ }"
}
# Waits until the modal window $2 has the keyboard, takes the picture $3 of the screen and closes
# the window by its close box: it goes, and window $1 has the keyboard again.
close_by_box() {
  focused "$2"
  framed_as_dialog "$2"
  screen "$3"
  close_box "$2"
  gone_id "$2"
  focused "$1"
}
# Chooses menu $2, item $3 of window $1, waits for the window titled $4 and closes it by its close
# box (picture $5).
menu_closed_by_box() {
  local d
  menu "$1" "$2" "$3"
  window -v d "$4"
  close_by_box "$1" "$d" "$5"
}
# Waits until the program has handled what came before in window $1, which has the keyboard: its
# File menu, opened with Alt+F, shows, and closes with Escape. After a modal window the program
# asks for the window it leaves in front to be activated; switching to another window before that
# request is out would have it answered afterwards, taking the keyboard back from the new one.
caught_up() {
  open_menu "$1" f
  close_menu
}
# Clicks the close box at the right end of the title bar that the window manager put above window
# $1 (a square as high as the bar, less its edges).
click_close_box() {
  local frame f c bar
  x_query top "$1" && frame=$x_answer && x_query place "$frame" && f=($x_answer) &&
    x_query place "$1" && c=($x_answer) || fail "no frame around window $1"
  bar=$((c[1] - f[1]))
  pointer_to "$frame" $((f[2] - bar / 2)) $((bar / 2))
  mouse_click
}

start "$work/L.tvm" "$work/long.tvm"
window -v w "L.tvm - Equations"
window -v l "long.tvm - Equations"
# The model opened last comes in front with the keyboard; once the program has done with opening
# them, the first one is brought forward.
focused "$l"
caught_up "$l"
focus "$w"

# The document's and the program's dialogs, a tab dialog, the preview.
menu_closed_by_box "$w" f v "Print Preview" preview
menu_closed_by_box "$w" f m "Margins" margins
menu_closed_by_box "$w" e e "Preferences" preferences
menu_closed_by_box "$w" h a "About Tolvane" about

# Under the window manager, a click on the About box's close box.
if [ -n "$wm" ]; then
  menu "$w" h a
  window -v a "About Tolvane"
  focused "$a"
  click_close_box "$a"
  gone_id "$a"
  focused "$w"
fi

# Messages: the error of a compile (its only button, OK) and the question when the changed model
# closes, whose close box cancels the closing.
focus "$w"
type_text "x = (("
key ctrl+k
alert -v e
close_by_box "$w" "$e" compile-error
key ctrl+w
alert -v q
close_by_box "$w" "$q" save-changes
window "L.tvm - Equations" >/dev/null
caught_up "$w"

# A long run: the progress dialog's close box stops it, and the graph window shows the rows so far
# with the keyboard.
keys "$l" ctrl+r
window -v r Running
focused "$r"
framed_as_dialog "$r"
screen running
close_box "$r"
gone_id "$r" 60
window -v G "long.tvm - Run 1: x vs. TIME"
focused "$G"
screen stopped

# The graph window's axis dialog (a tab dialog) and the toolkit's file chooser.
menu_closed_by_box "$G" g a "Axis Settings" axis-settings
menu "$G" f e
window -v s "Save Graph As"
focused "$s"
screen save-graph-as
close_box "$s"
gone_id "$s"
focused "$G"
caught_up "$G"

# The equations window closes by its close box too: the question first, answered Save.
close_box "$w"
answer Return
gone "L.tvm - Equations"
quit Return
echo "1 passed, 0 failed"
