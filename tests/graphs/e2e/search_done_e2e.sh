#!/usr/bin/env bash
# The finished progress dialog of a search end to end under a private X server, with real X events
# (xdotool), looking at pictures of the whole screen: with the preference that keeps it open (set
# in Edit > Preferences), a curve fit ends with the dialog reading "Finished" and "Done" in front of
# the graph window that shows the fitted run, where the user can reach Done, also after clicking
# the graph window; a boundary-value solve likewise. Pictures go to the output folder (its subfolder
# "openbox" under that window manager).
#
#   search_done_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log menus"
. "$(dirname "$0")/../../support/x_session.sh"

# The data: the logistic curve for r = 0.5 and K = 800 from N = 10, at TIME 0, 1, ... 20.
awk 'BEGIN { print "time, count"; for (t = 0; t <= 20; t++) printf "%d, %.6f\n", t, 800 / (1 + 79 * exp(-0.5 * t)) }' \
  >"$work/counts.txt"

# True when the pointer is over window $1 (or the window manager's frame around it), on top of the
# others.
pointer_over() {
  local WINDOW=""
  eval "$(xdotool getmouselocation --shell 2>/dev/null | grep '^WINDOW=')"
  [ "$WINDOW" = "$1" ] || [ "$WINDOW" = "$(top_window "$1")" ]
}
# Puts the pointer over the Done button of the finished dialog $1 and waits until the dialog is what
# lies under it.
over_done() {
  size "$1"
  xdotool mousemove --window "$1" $((WIDTH - 65)) $((HEIGHT - 30))
  wait_for 30 pointer_over "$1" || fail "the Done button stays covered"
}
# Clicks window $1 as a user who brings it to the front, near its bottom-left corner (where the
# dialog does not cover it).
click_window() {
  size "$1"
  click_there "$1" 40 $((HEIGHT - 30))
}
# The finished dialog: in front of the graph window $1 before and after a click on that window,
# then closed with a click on Done where it stands. Pictures of the screen $2-done.png and
# $2-clicked.png.
finished_in_front() {
  local r
  r=$(window Running 60)
  over_done "$r"
  screen "$1-done"
  click_window "$2"
  over_done "$r"
  screen "$1-clicked"
  click_there "$r" $((WIDTH - 65)) $((HEIGHT - 30))
  gone_id "$r"
}

start "$share/Examples/Logistic Growth.tvm"
w=$(window "Logistic Growth.tvm - Equations")

# Edit > Preferences...: the General panel's fourth check box keeps a search's dialog open.
menu "$w" e e
pr=$(window "Preferences")
before=$(snap "$pr")
click "$pr" 40 $((69 + 3 * 28))
changed "$pr" "$before"
keys "$pr" Return
gone "Preferences"

# Model > Curve Fit...: a dataset imported from its Import button, r and K added with
# double-clicks (the second and third rows), OK.
menu "$w" m u
f=$(window "Curve Fit")
click_content "$f" 466 309 560
chooser=$(window "Import Dataset")
choose_file "$work/counts.txt" "Import Dataset"
gone_id "$chooser"
i=$(window "Import Dataset")
keys "$i" Return
gone "Import Dataset" 30
before=$(snap "$f")
click_content "$f" 100 $((36 + 14 + 7)) 560 2
changed "$f" "$before"
before=$(snap "$f")
click_content "$f" 100 $((36 + 28 + 7)) 560 2
changed "$f" "$before"
click_content "$f" 468 530 560
g=$(window "Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME" 60)
finished_in_front fit "$g"

# Graph > Discard All Runs, so that the run made with what the next search finds shows by the
# title; then Model > Boundary Value...: N(10) = 400 typed and added, K to solve for, OK.
menu "$g" g d
window "Logistic Growth.tvm - #countstxt, N vs. TIME" >/dev/null
menu "$g" m v
b=$(window "Boundary Value")
click_content "$b" 220 51 536 3
type_in "$b" "400"
click_content "$b" 370 51 536 3
type_in "$b" "10"
before=$(snap "$b")
click_content "$b" 400 87 536
changed "$b" "$before"
before=$(snap "$b")
click_content "$b" 100 $((208 + 28 + 7)) 536 2
changed "$b" "$before"
click_content "$b" 468 506 536
gone "Boundary Value" 30
g=$(window "Logistic Growth.tvm - Run 1: #countstxt, N vs. TIME" 60)
finished_in_front boundary-value "$g"
kill -0 "$tpid" || fail "the program ended"
echo "1 passed, 0 failed"
