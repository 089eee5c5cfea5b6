#!/usr/bin/env bash
# The program end to end under a private X server, driven with real X events (sent by the watcher
# through XTEST): open an example, see its equations window, compile and choose the integration
# method through the menus, Save As through the file dialog, quit, start again on the saved file,
# save it again and compare the two files byte for byte. Screenshots go to the output folder.
#
#   tolvane_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="*.tvm log"
. "$(dirname "$0")/../../support/x_session.sh"

start "$share/Examples/Lotka-Volterra.tvm"
window -v w "Lotka-Volterra.tvm - Equations"
shot "$w" equations

# Model > Compile, with a picture of the open menu.
open_menu "$w" m
shot "$w" model-menu
pick c
# Model > Integration Method > Euler's Method (enabled once the model is compiled).
menu "$w" m i e

keys "$w" ctrl+shift+s
window -v d "Save Model As"
shot "$d" save-dialog
choose_file "$work/A.tvm" "Save Model As"
wait_file "$work/A.tvm" euler
window -v w "A.tvm - Equations"
shot "$w" saved
quit

start "$work/A.tvm"
window -v w "A.tvm - Equations"
save_as "$work/B.tvm"
window "B.tvm - Equations" >/dev/null
quit
cmp "$work/A.tvm" "$work/B.tvm" || fail "saving the reopened file changed it"
echo "1 passed, 0 failed"
