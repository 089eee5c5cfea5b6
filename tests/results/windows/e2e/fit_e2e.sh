#!/usr/bin/env bash
# The curve fit end to end under a private X server, driven with real X events (xdotool): open the
# logistic-growth example, make its runs slower (a small DT in the parameters window) so that the
# search shows its progress, open Model > Curve Fit, import a dataset from its Import button, add
# the parameters r and K with double-clicks, press OK, watch the progress dialog, and see the
# graph window that shows the dataset and the fitted curve. Then fill the optimise dialog and
# cancel it, and solve a boundary-value problem from its dialog (N(10) = 400 for K). Screenshots
# go to the output folder.
#
#   fit_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../../support/x_session.sh"

fail() {
  xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/failed.png" 2>/dev/null || true
  echo "FAIL: $*" >&2
  exit 1
}
# Chooses an item of the Model menu of a window with two clicks: on the menu's title, then on the
# item k (from 0) after s separators: items are 22 pixels high, separators 2, below the menu bar's
# 19. Keys would step over the disabled items, whose number changes with the state of the model.
model_menu() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + 100)) $((Y + 9)) click 1
  menu_shown
  xdotool mousemove $((X + 140)) $((Y + 19 + 11 + 22 * $2 + 2 * $3)) click 1
}
# Clicks (count times) at a point of a window's content, which lies below the window's menu bar
# when it has one: the frame's height less the content's.
click_content() {
  local id=$1 x=$2 y=$3 content_height=$4 count=${5:-1}
  eval "$(xdotool getwindowgeometry --shell "$id")"
  local bar=$((HEIGHT - content_height))
  xdotool mousemove --window "$id" "$x" $((bar + y)) click --repeat "$count" --delay 80 1
}

# The data: the logistic curve for r = 0.5 and K = 800 from N = 10, at TIME 0, 1, ... 20.
awk 'BEGIN { print "time, count"; for (t = 0; t <= 20; t++) printf "%d, %.6f\n", t, 800 / (1 + 79 * exp(-0.5 * t)) }' \
  >"$work/counts.txt"

"$tolvane" "$share/Examples/Logistic Growth.tvm" >"$work/log" 2>&1 &
tpid=$!
w=$(window "Logistic Growth.tvm - Equations")
sleep 0.5

# Model > Parameters by its key; DT is the third row and DTOUT the fourth: a smaller step makes
# each run take longer, the output step keeps the stored rows few.
xdotool key ctrl+shift+p
p=$(window "Logistic Growth.tvm - Parameters")
sleep 0.5
for _ in 1 2 3; do xdotool key Down; sleep 0.05; done
xdotool type --delay 30 "0.00001"
xdotool key Return
sleep 0.2
xdotool key Down
xdotool type --delay 30 "0.1"
xdotool key Return
sleep 0.3

# Model > Curve Fit...: item 14, after four separators.
model_menu "$p" 14 4
f=$(window "Curve Fit")
sleep 0.5
shot "$f" fit-dialog

# Import... (right of the dataset pop-up), the file chooser, then the import dialog's OK.
click_content "$f" 466 309 560
window "Import Dataset" >/dev/null
sleep 0.5
xdotool key End shift+Home
xdotool type --delay 20 "$work/counts.txt"
xdotool key Return
sleep 1
i=$(window "Import Dataset")
sleep 0.3
xdotool key Return
gone "Import Dataset" 30
sleep 0.3

# Double-clicks on r and K (the second and third rows: INIT N, r, K) add them to vary.
click_content "$f" 100 $((36 + 14 + 7)) 560 2
sleep 0.3
click_content "$f" 100 $((36 + 28 + 7)) 560 2
sleep 0.3
shot "$f" fit-dialog-filled

# OK starts the search; its progress dialog shows the evaluations, the phase and the best value.
click_content "$f" 468 530 560
r=$(window "Running")
sleep 0.6
# A fast machine can finish the search before the picture is taken: then there is none.
shot "$r" fit-progress 2>/dev/null || rm -f "$out/fit-progress.png"
gone "Running" 30
g=$(window "Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME")
sleep 0.8
shot "$g" fit-graph
# The parameters window shows the fitted r and K.
xdotool windowraise "$p"
sleep 0.5
shot "$p" fit-parameters

# The optimise dialog (item 15) keeps the parameters chosen for it: none yet. A double-click on r
# adds it; typing an objective enables OK; Escape cancels.
model_menu "$g" 15 4
o=$(window "Optimize")
sleep 0.5
click_content "$o" 100 $((36 + 14 + 7)) 432 2
sleep 0.2
click_content "$o" 300 309 432
xdotool type --delay 20 "(N - 500)^2"
sleep 0.3
shot "$o" optimize-dialog
xdotool key Escape
gone "Optimize" 30

# The boundary-value dialog (item 16): a condition N(10) = 400 typed and added, K to solve for.
model_menu "$g" 16 4
b=$(window "Boundary Value")
sleep 0.5
click_content "$b" 220 51 536 3
xdotool type --delay 20 "400"
click_content "$b" 370 51 536 3
xdotool type --delay 20 "10"
click_content "$b" 400 87 536
sleep 0.2
click_content "$b" 100 $((208 + 28 + 7)) 536 2
sleep 0.3
shot "$b" boundary-value-dialog
# OK solves for K by shooting; the graph window then shows N of the new run.
click_content "$b" 468 506 536
gone "Boundary Value" 30
sleep 1
gone "Running" 30
window "Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME" >/dev/null
sleep 0.8
shot "$g" boundary-value-graph
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
