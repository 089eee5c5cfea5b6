#!/usr/bin/env bash
# The parameters and datasets windows end to end under a private X server, driven with real X events
# (sent by the watcher through XTEST): open an example, open its parameters window, change a
# parameter by typing an expression, Save As, quit, start again on the saved file and find the
# changed value (the state string carries it, the window comes back); then open the datasets window,
# import a text file of numbers through the file chooser and the import dialog, see it listed, save,
# quit and find it again. Screenshots go to the output folder.
#
#   state_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="*.tvm log"
. "$(dirname "$0")/../../support/x_session.sh"

# 2 pi as a double in the saved state string, after the parameter's name.
two_pi='\x18\x2d\x44\x54\xfb\x21\x19\x40'

start "$share/Examples/Lotka-Volterra.tvm"
window -v w "Lotka-Volterra.tvm - Equations"

# Model > Parameters by its key; the seventh row is the parameter a.
keys "$w" ctrl+shift+p
window -v p "Lotka-Volterra.tvm - Parameters"
shot "$p" parameters
snap -v before "$p"
keys "$p" Down Down Down Down Down Down Down
type_in "$p" "2*pi"
changed "$p" "$before"
shot "$p" parameter-changed
save_as "$work/P.tvm"
LC_ALL=C grep -aq "$(printf "$two_pi")" "$work/P.tvm" || fail "the changed value is not in the saved file"
quit

start "$work/P.tvm"
window -v p "P.tvm - Parameters"
shot "$p" parameters-reopened
# The window came back with the model compiled; a click on a's row (the seventh, rows of 14 pixels
# from 78 down) shows its value in the field again.
snap -v before "$p"
click_content "$p" 40 $((78 + 6 * 14 + 7)) 420
changed "$p" "$before"
shot "$p" parameters-reopened-selected

# Model > Datasets by its key, then its Import button: the file chooser, then the import dialog of
# the same title.
keys "$p" ctrl+shift+d
window -v ds "P.tvm - Datasets"
printf 'time, level\n0, 1.5\n1, 2.5\n2, 3\n3, 2\n' >"$work/levels.txt"
click_content "$ds" 40 236 260
window -v chooser "Import Dataset"
choose_file "$work/levels.txt" "Import Dataset"
gone_id "$chooser"
window -v i "Import Dataset"
shot "$i" import-dialog
screen import-dialog-screen
keys "$i" Return
gone "Import Dataset"
shot "$ds" datasets
save_as "$work/D.tvm"
LC_ALL=C grep -aq '#levelstxt' "$work/D.tvm" || fail "the dataset is not in the saved file"
LC_ALL=C grep -aq "$(printf "$two_pi")" "$work/D.tvm" || fail "the changed value was lost"
quit

start "$work/D.tvm"
window -v ds "D.tvm - Datasets"
window "D.tvm - Parameters" >/dev/null
shot "$ds" datasets-reopened
# The dataset's row clicked (once the window is in front), then the Rename... button: the dialog,
# cancelled.
snap -v before "$ds"
click "$ds" 60 36
changed "$ds" "$before"
shot "$ds" datasets-selected
click_content "$ds" 185 236 260
window -v r "Rename Dataset"
shot "$r" rename-dialog
screen rename-dialog-screen
keys "$r" Escape
gone "Rename Dataset"
quit
echo "1 passed, 0 failed"
