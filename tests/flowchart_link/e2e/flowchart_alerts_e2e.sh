#!/usr/bin/env bash
# The messages of a flowchart editor that cannot start, end to end under a private X server, without
# a window manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher
# through XTEST). The editor's command is a shell that starts the fake flowchart editor, or fails at
# once while a flag file exists. Each message comes from the window whose command started the editor
# (a script of the Scripts menu, New Flowchart, Show Flowchart): it belongs to that window, is
# centred over it, takes the keyboard (Return answers it) and is alone on the screen (the box shown
# while the editor starts has gone). New Flowchart that fails uses no untitled number; once the
# editor can start it makes the next document; after the editor has been killed, saving that
# document (never saved) says that its flowchart ended with the editor and what to do, and Show
# Flowchart tries to start the editor again. Pictures of the whole screen go to the output folder.
#
#   flowchart_alerts_e2e.sh <tolvane> <fake_editor> <share folder> <output folder>
set -euo pipefail
tolvane=$1 fake=$2 share=$3 out=$4
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# The program's shared folder with a Scripts folder of one script.
mkdir -p "$work/share/Scripts"
for item in "$share"/*; do ln -s "$item" "$work/share/"; done
echo "arrange" >"$work/share/Scripts/Arrange Icons"
export TOLVANE_SHARE_DIR="$work/share"
# The editor: fails with exit status 3 while the flag exists, else the fake editor, which pushes
# two equations for each new flowchart.
flag="$work/no-editor" log="$work/editor.log" fail_logs="$work/editor.log" pidfile="$work/editor.pid"
export TOLVANE_FLOWCHART_EDITOR="/bin/sh -c 'if [ -e $flag ]; then exit 3; fi; exec $fake \
--app-port {app_port} --editor-port {editor_port} --max-seconds 50 --log $log --pid-file $pidfile \
--on-create \"FlowchartModified {n}\" --on-create \"INIT x = 1\" --on-create \"d/dt(x) = -x\" \
--on-create \"***endOfEquations\"'"

# The program's shown dialogs titled "Tolvane" (its messages, and the box shown while the editor
# starts) are shown_alerts. True when the only one on the screen is a message other than $2 that
# belongs to window $1; it is left in $message.
sole_message_of() {
  x_query alert 0 "$tpid" && [[ "$x_answer" != *$'\n'* ]] && [ "$x_answer" != "${2:-}" ] || return 1
  message=$x_answer
  x_query owner "$message" && [ "$x_answer" = "$1" ]
}
# Waits for the next message of window $1 (not the message $3 answered before), checks that it is
# alone on the screen, centred over the window and has the keyboard, takes a picture of the screen
# named $2 and answers it with Return. Prints the message's id.
check_message() {
  local m d shown owners=""
  wait_for 30 sole_message_of "$1" "${3:-}" || {
    shown=$(shown_alerts) || true
    for d in $shown; do owners+=" $(owner_of "$d")"; done
    fail "no message of its own comes to \"$(title "$1")\" alone: dialogs ${shown//$'\n'/ }, owned by$owners"
  }
  m=$message
  wait_for 30 centred_over "$m" "$1" ||
    fail "the message ($(frame_rect "$m")) is not centred over its window ($(frame_rect "$1"))"
  focused "$m"
  screen "$2"
  key Return
  gone_id "$m"
  echo "$m"
}

touch "$flag"
start
window -v w "Untitled 1 - Equations"
focused "$w"

# Scripts > Arrange Icons: the editor's failure, then the script's.
menu "$w" s a
m=$(check_message "$w" script-editor-failed)
check_message "$w" script-failed "$m" >/dev/null
focused "$w"

# Model > Flowchart > New Flowchart: the editor's failure, then the command's; no document.
menu "$w" m w n
m=$(check_message "$w" new-flowchart-editor-failed)
check_message "$w" new-flowchart-failed "$m" >/dev/null
focused "$w"

# Once the editor can start, New Flowchart makes the next untitled document.
rm "$flag"
menu "$w" m w n
window -v e "Untitled 2 - Equations"
wait_file "$log" 'CreateFlowchart 1'
screen linked

# The editor is killed; it cannot start again. Saving the linked document, never saved, says that
# its flowchart ended with the editor and what to do; nothing is written. Show Flowchart from its
# window tries to start the editor, and says why it cannot.
touch "$flag"
wait_file "$pidfile"
read -r editor <"$pidfile"
kill -KILL "$editor"
focused "$e"
keys "$e" ctrl+s
choose_file "$work/lost.tvm" "Save Model As"
check_message "$e" flowchart-lost >/dev/null
[ ! -e "$work/lost.tvm" ] || fail "the model was saved without its flowchart"
focused "$e"
menu "$e" m w s
check_message "$e" show-flowchart-editor-failed >/dev/null
focused "$e"
! shown_alerts >/dev/null || fail "a message stays on the screen"
screen after
echo "1 passed, 0 failed"
