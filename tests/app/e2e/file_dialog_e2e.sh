#!/usr/bin/env bash
# The folders the file dialogs start in, end to end under a private X server, without a window
# manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through
# XTEST). The program runs in a folder of its own; a name typed without a folder, with Return, lands
# in the folder the dialog started in: the home folder at first, the front model's folder for Save
# As and Open, and the folder last used when the model in front has none. Pictures of the whole
# screen go to the output folder.
#
#   file_dialog_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

mkdir -p "$work/cwd" "$work/home" "$work/models" "$work/other"
export HOME="$work/home"
cp "$share/Examples/Lotka-Volterra.tvm" "$work/other/Lotka.tvm"
cp "$share/Examples/SIR Epidemic.tvm" "$work/models/SIR.tvm"
cd "$work/cwd"

# Waits for the file $1 to be written; none may appear in the program's working folder.
written() {
  wait_file "$1"
  [ -z "$(ls "$work/cwd")" ] || fail "a file went into the working folder: $(ls "$work/cwd")"
}

# An untitled model at start-up: nothing chosen yet, so Save As starts in the home folder. A name
# typed without a folder (it replaces the one proposed) lands in the folder the dialog started in.
start
keys "$(window "Untitled 1 - Equations")" ctrl+shift+s
choose_file Home.tvm "Save Model As" save-home
written "$work/home/Home.tvm"

# File > Open, the model given with its folder: that folder is the last used from now on.
keys "$(window "Home.tvm - Equations")" ctrl+o
choose_file "$work/models/SIR.tvm" Open open-path
window -v w "SIR.tvm - Equations"

# Another model, opened with its folder: Save As from its window starts in its folder, and so does
# Open from the model saved there.
keys "$w" ctrl+o
choose_file "$work/other/Lotka.tvm" Open open-other
keys "$(window "Lotka.tvm - Equations")" ctrl+shift+s
choose_file Lotka2.tvm "Save Model As" save-beside
written "$work/other/Lotka2.tvm"
keys "$(window "Lotka2.tvm - Equations")" ctrl+o
choose_file Lotka.tvm Open open-beside
window -v w "Lotka.tvm - Equations"

# A new untitled model in front has no folder: the folder last used (that of the model just opened).
keys "$w" ctrl+n
keys "$(window "Untitled 2 - Equations")" ctrl+shift+s
choose_file New.tvm "Save Model As" save-last-used
written "$work/other/New.tvm"
window "New.tvm - Equations" >/dev/null
quit
echo "1 passed, 0 failed"
