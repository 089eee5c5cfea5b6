#!/usr/bin/env bash
# The folders the file dialogs start in, end to end under a private X server, without a window
# manager or under openbox (E2E_WM=openbox), driven with real X events (xdotool). The program
# runs in a folder of its own; a name typed without a folder, with Return, lands in the folder the
# dialog started in: the home folder at first, the front model's folder for Save As and Open, and
# the folder last used when the model in front has none. Pictures of the whole screen go to the
# output folder.
#
#   file_dialog_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/../../support/x_screen.sh"

mkdir -p "$work/cwd" "$work/home" "$work/models" "$work/other"
export HOME="$work/home"
cp "$share/Examples/Lotka-Volterra.tvm" "$work/other/Lotka.tvm"
cp "$share/Examples/SIR Epidemic.tvm" "$work/models/SIR.tvm"
cd "$work/cwd"

# Types a name into the file dialog titled $1 (which replaces the proposed one) and confirms it;
# $2 names the picture of the screen with the dialog.
answer() {
  wait_window "^$1\$" 20 --onlyvisible >/dev/null
  wait_for 5 focus_on "^$1\$" || fail "the dialog \"$1\" has no focus"
  xdotool key End shift+Home
  xdotool type --delay 10 "$3"
  screen "$2"
  xdotool key Return
}
# Waits for the file $1 to be written; none may appear in the program's working folder.
written() {
  wait_for 10 test -s "$1" || fail "$1 was not written (the working folder holds: $(ls "$work/cwd"))"
  [ -z "$(ls "$work/cwd")" ] || fail "a file went into the working folder: $(ls "$work/cwd")"
}
front() { wait_for 10 focus_on "$1" || fail "no window \"$1\" has the focus"; }

# An untitled model at start-up: nothing chosen yet, so Save As starts in the home folder.
start
front "^Untitled 1 - Equations\$"
xdotool key ctrl+shift+s
answer "Save Model As" save-home Home.tvm
written "$work/home/Home.tvm"

# File > Open, the model given with its folder: that folder is the last used from now on.
front "^Home.tvm - Equations\$"
xdotool key ctrl+o
answer "Open" open-path "$work/models/SIR.tvm"
front "^SIR.tvm - Equations\$"

# Another model, opened with its folder: Save As from its window starts in its folder, and so does
# Open from the model saved there.
xdotool key ctrl+o
answer "Open" open-other "$work/other/Lotka.tvm"
front "^Lotka.tvm - Equations\$"
xdotool key ctrl+shift+s
answer "Save Model As" save-beside Lotka2.tvm
written "$work/other/Lotka2.tvm"
front "^Lotka2.tvm - Equations\$"
xdotool key ctrl+o
answer "Open" open-beside Lotka.tvm
front "^Lotka.tvm - Equations\$"

# A new untitled model in front has no folder: the folder last used (that of the model just opened).
xdotool key ctrl+n
front "^Untitled 2 - Equations\$"
xdotool key ctrl+shift+s
answer "Save Model As" save-last-used New.tvm
written "$work/other/New.tvm"
front "^New.tvm - Equations\$"
quit
echo "1 passed, 0 failed"
