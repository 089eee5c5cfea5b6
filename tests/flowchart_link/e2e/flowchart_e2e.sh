#!/usr/bin/env bash
# The flowchart link end to end under a private X server, driven with real X events (xdotool):
# the program starts the fake flowchart editor in the real one's place (TOLVANE_FLOWCHART_EDITOR)
# on free loopback ports; Model > New Flowchart makes a linked document, the editor pushes two
# equations and asks for a run, which shows a graph; the About box shows the editor's versions;
# Save As writes the editor's model data; Quit tells the editor to quit, removes the data files
# and ends without hanging. Screenshots go to the output folder.
#
#   flowchart_e2e.sh <tolvane> <fake_editor> <share folder> <output folder>
set -euo pipefail
tolvane=$1 fake=$2 share=$3 out=$4
. "$(dirname "$0")/../../support/x_session.sh"
# The fake editor starts slowly (the wait dialog shows meanwhile), pushes two equations for each
# new flowchart, says its icons are valid and asks for a run; it logs every command it gets.
log="$work/editor.log"
export TOLVANE_FLOWCHART_EDITOR="$fake --app-port {app_port} --editor-port {editor_port} \
--max-seconds 50 --start-delay 1200 --log $log --version ' 2.0' --java-version 17.0.2 \
--model-data '<flowchart {n}>\r' --on-create 'FlowchartModified {n}' --on-create 'INIT x = 1' \
--on-create 'd/dt(x) = -x' --on-create '***endOfEquations' --on-create 'InvalidIcon {n} null' \
--on-create 'Run {n}'"

screen() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png"; }

"$tolvane" >"$work/log" 2>&1 &
tpid=$!
w=$(window "Untitled 1 - Equations")
sleep 0.5

# Model > New Flowchart: the menu opens on Compile; Up wraps round to the last enabled item.
open_menu "$w" 2
xdotool key Up
sleep 0.3
screen model-menu
xdotool key Return
sleep 0.6
screen starting
G=$(window "Untitled 2 - Run 1: x vs. TIME")
e=$(window "Untitled 2 - Equations")
sleep 0.8
screen pushed-and-run
grep -qx 'CreateFlowchart 1\\n' "$log" || fail "the editor was not asked for a flowchart"

# Help > About Tolvane, the menu's last item: the editor's versions.
open_menu "$e" 5
xdotool key Up
sleep 0.2
xdotool key Return
a=$(window "About Tolvane")
sleep 0.5
shot "$a" about
xdotool key Escape
sleep 0.4

# File > Save As... from the equations window: the file holds the editor's model data.
xdotool windowactivate --sync "$e" 2>/dev/null || true
xdotool key ctrl+shift+s
d=$(window "Save Model As")
sleep 0.5
xdotool key End shift+Home
xdotool type --delay 20 "$work/Decay.tvm"
xdotool key Return
for _ in $(seq 50); do [ -f "$work/Decay.tvm" ] && break; sleep 0.1; done
[ -f "$work/Decay.tvm" ] || fail "Save As did not write Decay.tvm"
grep -qa '<flowchart 1>' "$work/Decay.tvm" || fail "the saved file lacks the editor's model data"
grep -qx 'GetModelData 1\\n' "$log" || fail "the editor was not asked for its model data"
window "Decay.tvm - Equations" >/dev/null
grep -qx 'SetFlowchartTitle 1 Decay.tvm\\n' "$log" || fail "the editor was not given the new title"
sleep 0.3
screen saved

# Quit (the graph's runs are confirmed away): the editor is told to quit, the program ends
# within the link's bounded waits, and the data files are gone.
xdotool key ctrl+q
sleep 0.6
xdotool key Return
for _ in $(seq 100); do kill -0 "$tpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tpid" 2>/dev/null && { screen quit-hang; fail "the program did not quit"; }
wait "$tpid" || fail "the program ended with an error"
tpid=""
[ "$(tail -1 "$log")" = "ShutdownVisualTolvane" ] || fail "the editor was not told to quit last"
for _ in $(seq 30); do pgrep -f -- "--log $log" >/dev/null || break; sleep 0.1; done
pgrep -f -- "--log $log" >/dev/null && fail "the editor is still running"
temp="$work/cache/tolvane/TempFiles"
[ -z "$(ls -A "$temp")" ] || fail "data files are left in $temp: $(ls "$temp")"
echo "1 passed, 0 failed"
