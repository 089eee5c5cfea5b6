#!/usr/bin/env bash
# The flowchart link when the program has no descriptor left, end to end under a private X server,
# without a window manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the
# watcher through XTEST). The program starts the fake flowchart editor, which pushes two equations
# for the new flowchart; then the program's limit of open files is lowered to the descriptors it
# holds, and connections come to its port that it cannot take. Their failure is reported once, in
# a message that is painted and answered; the program goes on painting and handling events (a menu
# opens, the About box opens and closes, the window is painted again), reports nothing more while
# the connections keep failing, and a termination signal ends it, after it has told the editor to
# quit. Pictures of the whole screen go to the output folder.
#
#   flowchart_descriptors_e2e.sh <tolvane> <fake_editor> <share folder> <output folder>
set -euo pipefail
tolvane=$1 fake=$2 share=$3 out=$4
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# The editor writes down the program's port and its own process, and pushes two equations for each
# new flowchart.
log="$work/editor.log" fail_logs="$work/editor.log" portfile="$work/app-port" pidfile="$work/editor.pid"
export TOLVANE_FLOWCHART_EDITOR="/bin/sh -c 'echo {app_port} >$portfile; exec $fake \
--app-port {app_port} --editor-port {editor_port} --max-seconds 50 --log $log --pid-file $pidfile \
--on-create \"FlowchartModified {n}\" --on-create \"INIT x = 1\" --on-create \"d/dt(x) = -x\" \
--on-create \"***endOfEquations\"'"

# Lowers the program's limit of open files to its lowest free descriptor, so that it can open no
# further one; true once every descriptor below the limit is still held (none closed meanwhile).
lowest_free() {
  free=0
  while [ -e "/proc/$tpid/fd/$free" ]; do free=$((free + 1)); done
}
no_descriptor_free() {
  lowest_free
  local limit=$free
  prlimit --pid "$tpid" --nofile="$limit:" || return 1
  lowest_free
  [ "$free" -ge "$limit" ]
}
# Fails unless window $1 shows a colour of its own (within the bounds that follow): a window that
# the toolkit has not painted shows what lay beneath it (here, a window's white and the black
# screen). Dialogs are grey, a menu opened with the keyboard shows its first item's blue.
painted() { shows_colour "$@" || fail "\"$(title "$1")\" is not painted"; }
dialog_grey=(230 245 230 245 230 245) menu_blue=(32 64 124 156 182 214)

start
window -v w "Untitled 1 - Equations"
menu "$w" m w n
window -v e "Untitled 2 - Equations"
wait_file "$log" 'CreateFlowchart 1'
read -r port <"$portfile"
screen linked

# No descriptor left; two connections wait at the port (as many as its queue holds).
wait_for 30 no_descriptor_free || fail "the program's descriptors do not stay put"
exec {peer1}<>"/dev/tcp/127.0.0.1/$port" {peer2}<>"/dev/tcp/127.0.0.1/$port"

# The failure is reported once, in a painted message that takes the keyboard.
alert -v m
painted "$m" "${dialog_grey[@]}"
focused "$m"
screen reported
answer Return

# The program goes on: a menu opens and is painted, the About box opens and closes, the window is
# painted again, and no second report comes however often the connections fail meanwhile.
focused "$e"
open_menu "$e" h
painted "$(open_menus)" "${menu_blue[@]}"
screen menu-open
pick a
window -v a "About Tolvane"
painted "$a" "${dialog_grey[@]}"
screen about
keys "$a" Escape
gone "About Tolvane"
focused "$e"
screen after
! shown_alerts >/dev/null || fail "the failure was reported again"

# A termination signal ends the program, out of descriptors still, once it has told the editor to
# quit.
kill -TERM "$tpid"
wait_for 30 ended "$tpid" || fail "the termination signal does not end the program"
status=0
wait "$tpid" || status=$?
tpid=""
[ "$status" -eq $((128 + 15)) ] || fail "the program ended with status $status, not by the signal"
wait_file "$log" '^ShutdownVisualTolvane$'
read -r editor <"$pidfile"
wait_for 30 ended "$editor" || fail "the editor goes on running"
exec {peer1}<&- {peer2}<&-
echo "1 passed, 0 failed"
