#!/usr/bin/env bash
# The curve fit end to end under a private X server, driven with real X events (sent by the watcher
# through XTEST): open the logistic-growth example, make its runs slower (a small DT in the
# parameters window) so that the search shows its progress, open Model > Curve Fit, import a dataset
# from its Import button, add the parameters r and K with double-clicks, press OK, watch the
# progress dialog, and see the graph window that shows the dataset and the fitted curve. Then fill
# the optimise dialog and cancel it, and solve a boundary-value problem from its dialog (N(10) = 400
# for K). The dialogs are looked at on the whole screen too. Screenshots go to the output folder
# (its subfolder "openbox" under that window manager).
#
#   fit_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/steps.sh"
write_counts

start "$share/Examples/Logistic Growth.tvm"
window -v w "Logistic Growth.tvm - Equations"

# Model > Parameters by its key; DT is the third row and DTOUT the fourth: a smaller step makes
# each run take longer, the output step keeps the stored rows few.
keys "$w" ctrl+shift+p
window -v p "Logistic Growth.tvm - Parameters"
keys "$p" Down Down Down
type_in "$p" "0.0001"
keys "$p" Return Down
type_in "$p" "0.1"
keys "$p" Return

# Model > Curve Fit...
menu "$p" m u
window -v f "Curve Fit"
shot "$f" fit-dialog

# The dataset imported, r and K added to vary.
fill_curve_fit "$f"
shot "$f" fit-dialog-filled
look_at "$f" fit-dialog-screen

# OK starts the search; its progress dialog shows the evaluations, the phase and the best value.
# A fast machine finishes the search before the dialog is due to show: then the picture shows the
# graph window with the fitted run.
fitted="Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME"
searching() { ! no_window Running || ! no_window "$fitted"; }
click "$f" 468 530
wait_for 30 searching || fail "the search did not start"
screen fit-progress
gone "Running" 60
window -v g "$fitted"
shot "$g" fit-graph
# The parameters window shows the fitted r and K.
focus "$p"
shot "$p" fit-parameters

# The optimise dialog keeps the parameters chosen for it: none yet. A double-click on r adds it;
# typing an objective enables OK; Escape cancels.
menu "$g" m o
window -v o "Optimize"
snap -v before "$o"
click "$o" 100 $((36 + 14 + 7)) 2
changed "$o" "$before"
click "$o" 300 309
type_in "$o" "(N - 500)^2"
shot "$o" optimize-dialog
look_at "$o" optimize-screen
keys "$o" Escape
gone "Optimize" 30

# The fitted run is discarded (the title loses its run), so that the run of the solve below shows
# by the title coming back.
menu "$g" g d
window "Logistic Growth.tvm - #countstxt, N vs. TIME" >/dev/null

# The boundary-value dialog: a condition N(10) = 400 typed and added, K to solve for.
menu "$g" m v
window -v b "Boundary Value"
fill_boundary_value "$b"
shot "$b" boundary-value-dialog
look_at "$b" boundary-value-screen
# OK solves for K by shooting; the graph window then shows N of the new run.
click "$b" 468 506
gone "Boundary Value" 30
window "Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME" 60 >/dev/null
gone "Running" 30
shot "$g" boundary-value-graph
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
