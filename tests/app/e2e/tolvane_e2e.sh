#!/usr/bin/env bash
# The program end to end under a private X server, driven with real X events (xdotool): open an
# example, see its equations window, compile and choose the integration method through the
# menus, Save As through the file dialog, quit, start again on the saved file, save it again and
# compare the two files byte for byte. Screenshots go to the output folder.
#
#   tolvane_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="*.tvm"
. "$(dirname "$0")/../../support/x_session.sh"

save_as() {
  xdotool key ctrl+shift+s
  local d
  d=$(window "Save Model As")
  sleep 0.5
  shot "$d" save-dialog
  xdotool key End shift+Home
  xdotool type --delay 20 "$1"
  xdotool key Return
  for _ in $(seq 50); do [ -f "$1" ] && break; sleep 0.1; done
  [ -f "$1" ] || fail "Save As did not write $1"
}

start "$share/Examples/Lotka-Volterra.tvm"
w=$(window "Lotka-Volterra.tvm - Equations")
sleep 0.5
shot "$w" equations

# Model > Compile, the menu's first item.
open_menu "$w" 2
shot "$w" model-menu
xdotool key Return
sleep 0.5
# Model > Integration Method > the first method (enabled once the model is compiled). The menu
# opens on its first enabled item, Run; the submenu is the next one.
open_menu "$w" 2
xdotool key Down
sleep 0.1
xdotool key Right
sleep 0.3
xdotool key Return
sleep 0.3

save_as "$work/A.tvm"
w=$(window "A.tvm - Equations")
grep -q "euler" "$work/A.tvm" || fail "the chosen method is not in the saved file"
shot "$w" saved
quit

start "$work/A.tvm"
w=$(window "A.tvm - Equations")
save_as "$work/B.tvm"
quit
cmp "$work/A.tvm" "$work/B.tvm" || fail "saving the reopened file changed it"
echo "1 passed, 0 failed"
