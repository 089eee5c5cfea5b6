#!/usr/bin/env bash
# Windows closed by what their own menu started, end to end under a private X server, without a
# window manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher
# through XTEST). Define Sliders chosen in the Sliders window and answered OK with no slider closes
# that window while its menu is still handling the choice; so does the same dialog opened by a
# double-click in the window. Quit chosen in the first of two changed models (its menu opened with
# Alt+F or with a click) closes that model, then asks about the second; Don't Save or Save there
# ends the program. Each time the program lives on, or ends without an error, and what closed is
# gone. Pictures of the whole screen go to the output folder (its subfolder "openbox" under that
# window manager).
#
#   closed_from_menus_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

living() { kill -0 "$tpid" 2>/dev/null || fail "the program ended: $(tail -3 "$work/log")"; }

# Waits for the Define Sliders dialog, looks at the screen ($1.png), answers OK with no slider
# defined and waits until it and the Sliders window $S have gone; the equations window $E stays.
define_no_slider() {
  local d
  window -v d "Define Sliders"
  focused "$d"
  screen "$1"
  key Return
  gone "Define Sliders"
  gone "lv.tvm - Sliders"
  living
  window "lv.tvm - Equations" >/dev/null
}

cp "$share/Examples/Lotka-Volterra.tvm" "$work/lv.tvm"
start "$work/lv.tvm"
window -v E "lv.tvm - Equations"

# Model > Show Sliders, then Model > Define Sliders... in the Sliders window.
menu "$E" m s
window -v S "lv.tvm - Sliders"
menu "$S" m f
define_no_slider define-sliders-from-its-menu
screen sliders-closed-by-its-menu

# The same dialog opened by a double-click in the Sliders window.
menu "$E" m s
window -v S "lv.tvm - Sliders"
size "$S"
click "$S" 20 $((HEIGHT - 10)) 2
define_no_slider define-sliders-by-double-click
# The sliders' definitions changed the model.
keys "$E" ctrl+q
alert -v q
dont_save "$q"
program_ended

# Two changed models; Quit chosen in the first one's equations window, whose menu opens with the
# way $1 names (alt: Alt+F; click: a click on the File menu's title). Don't Save for the first,
# then $2 for the second (dont_save, or Return for Save).
quit_from_first() {
  local q E1 E2
  cp "$share/Examples/Lotka-Volterra.tvm" "$work/first.tvm"
  cp "$share/Examples/Logistic Growth.tvm" "$work/second.tvm"
  start "$work/first.tvm" "$work/second.tvm"
  window -v E1 "first.tvm - Equations"
  window -v E2 "second.tvm - Equations"
  type_in "$E2" "z = 2 "
  type_in "$E1" "z = 1 "
  if [ "$1" = alt ]; then open_menu "$E1" f; else focus "$E1" && click_menu "$E1"; fi
  pick q
  alert -v q
  dont_save "$q"
  gone "first.tvm - Equations"
  alert -v q
  screen "second-asked-after-$1"
  living
  if [ "$2" = dont_save ]; then dont_save "$q"; else answer Return; fi
  program_ended
  grep -q "z = 1" "$work/first.tvm" && fail "the first model was saved"
  if [ "$2" = dont_save ]; then
    grep -q "z = 2" "$work/second.tvm" && fail "the second model was saved"
  else
    grep -q "z = 2" "$work/second.tvm" || fail "the second model was not saved"
  fi
  rm "$work/first.tvm" "$work/second.tvm"
}
quit_from_first alt dont_save
quit_from_first click save
echo "1 passed, 0 failed"
