#!/usr/bin/env bash
# The finished progress dialog of a search end to end under a private X server, with real X events
# (sent by the watcher through XTEST), looking at pictures of the whole screen: with the preference
# that keeps it open (set in Edit > Preferences), a curve fit ends with the dialog reading
# "Finished" and "Done" in front of the graph window that shows the fitted run, where the user can
# reach Done, also after clicking the graph window; a boundary-value solve likewise. Pictures go to
# the output folder (its subfolder "openbox" under that window manager).
#
#   search_done_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log menus"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/steps.sh"
write_counts

# The finished dialog: in front of the graph window $2 before and after a click on that window,
# then closed with a click on Done where it stands. Pictures of the screen $1-done.png and
# $1-clicked.png.
finished_in_front() {
  local r
  window -v r Running 60
  over_button "$r"
  screen "$1-done"
  click_window "$2" 5
  over_button "$r"
  screen "$1-clicked"
  click_button "$r"
  gone_id "$r"
}

start "$share/Examples/Logistic Growth.tvm"
window -v w "Logistic Growth.tvm - Equations"

# Edit > Preferences...: the General panel's fourth check box keeps a search's dialog open.
menu "$w" e e
window -v pr "Preferences"
snap -v before "$pr"
click "$pr" 40 $((69 + 3 * 24))
changed "$pr" "$before"
keys "$pr" Return
gone "Preferences"

# Model > Curve Fit...: a dataset imported, r and K to vary, OK.
menu "$w" m u
window -v f "Curve Fit"
fill_curve_fit "$f"
click "$f" 468 530
window -v g "Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME" 60
finished_in_front fit "$g"

# Graph > Discard All Runs, so that the run made with what the next search finds shows by the
# title; then Model > Boundary Value...: N(10) = 400 typed and added, K to solve for, OK.
menu "$g" g d
window "Logistic Growth.tvm - #countstxt, N vs. TIME" >/dev/null
menu "$g" m v
window -v b "Boundary Value"
fill_boundary_value "$b"
click "$b" 468 506
gone "Boundary Value" 30
window -v g "Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME" 60
finished_in_front boundary-value "$g"
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
