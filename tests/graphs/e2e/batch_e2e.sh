#!/usr/bin/env bash
# Batch runs and sliders end to end under a private X server, driven with real X events (sent by the
# watcher through XTEST): open the logistic-growth example, run a batch over r as the mean and
# standard deviation from the Model menu's Batch Runs dialog (three curves), define a slider over r
# in the Define Sliders dialog, and drag it in the sliders window: the model runs again with the new
# r. The dialogs are looked at on the whole screen too. Screenshots go to the output folder (its
# subfolder "openbox" under that window manager).
#
#   batch_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/steps.sh"

start "$share/Examples/Logistic Growth.tvm"
window -v w "Logistic Growth.tvm - Equations"

# Model > Batch Runs...: five runs over r from 0.4 to 1.2, as the mean with the mean minus and
# plus one standard deviation.
menu "$w" m b
window -v b "Batch Runs"
fill_batch_series "$b" r 5 0.4 1.2
snap -v before "$b"
click "$b" 40 309             # mean and standard deviation
changed "$b" "$before"
shot "$b" batch-dialog
look_at "$b" batch-dialog-screen
keys "$b" Return
window -v G "Logistic Growth.tvm - Runs 1-3: N, exact vs. TIME" 60
shot "$G" batch-mean-sd

# Model > Parameter Plot... and Sensitivity..., looked at (on the whole screen too) and cancelled.
menu "$G" m l
window -v p "Parameter Plot"
shot "$p" parameter-plot-dialog
look_at "$p" parameter-plot-screen
keys "$p" Escape
gone "Parameter Plot"
menu "$G" m y
window -v s "Sensitivity"
shot "$s" sensitivity-dialog
look_at "$s" sensitivity-screen
keys "$s" Escape
gone "Sensitivity"
# Model > Check DT: two runs and their report.
menu "$G" m k
window -v c "Check DT Report" 60
shot "$c" check-dt-report
look_at "$c" check-dt-report-screen
keys "$c" Return
gone "Check DT Report"

# Model > Define Sliders...: r gets a slider (a double-click on its row adds it).
menu "$G" m f
window -v d "Define Sliders"
snap -v before "$d"
click "$d" 60 110 2           # the row of r: STARTTIME, STOPTIME, DT, DTOUT, INIT N, r
changed "$d" "$before"
shot "$d" define-sliders
keys "$d" Return
window -v S "Logistic Growth.tvm - Sliders"
shot "$S" sliders

# The slider's handle, dragged a quarter of the way to the right (r from 0.8 to about 1.2): on
# release the model runs once more, replacing the batch's curves. The slider keeps 78 pixels to
# the window's right edge and is 180 wide; the panel's middle is 17 pixels below the content's
# top (the window's content, 48 high, lies below its menu bar).
focus "$S"
size "$S"
sx=$((WIDTH - 168)) sy=$((HEIGHT - 48 + 17))
snap -v before "$S"
pointer_to "$S" "$sx" "$sy"
mouse_down
for step in 1 2 3 4 5; do
  pointer_to "$S" $((sx + step * 9)) "$sy"
  nap 0.05  # paced as a hand moves
done
changed "$S" "$before"
shot "$S" slider-dragged
mouse_up
window "Logistic Growth.tvm - Run 1: N, exact vs. TIME" 60 >/dev/null
shot "$S" slider-released
shot "$G" slider-run

kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
