#!/usr/bin/env bash
# The flowchart link end to end under a private X server, driven with real X events (sent by the
# watcher through XTEST): the program starts the fake flowchart editor in the real one's place
# (TOLVANE_FLOWCHART_EDITOR) on free loopback ports; Model > New Flowchart makes a linked document,
# the editor pushes two equations and asks for a run, which shows a graph; the About box shows the
# editor's versions; Save As writes the editor's model data; Quit tells the editor to quit, removes
# the data files and ends without hanging. Screenshots go to the output folder.
#
#   flowchart_e2e.sh <tolvane> <fake_editor> <share folder> <output folder>
set -euo pipefail
tolvane=$1 fake=$2 share=$3 out=$4
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"
# The fake editor starts slowly (the wait dialog shows meanwhile), pushes two equations for each
# new flowchart, says its icons are valid and asks for a run; it logs every command it gets.
log="$work/editor.log" fail_logs="$work/editor.log"
export TOLVANE_FLOWCHART_EDITOR="$fake --app-port {app_port} --editor-port {editor_port} \
--max-seconds 50 --start-delay 1200 --log $log --version ' 2.0' --java-version 17.0.2 \
--model-data '<flowchart {n}>\r' --on-create 'FlowchartModified {n}' --on-create 'INIT x = 1' \
--on-create 'd/dt(x) = -x' --on-create '***endOfEquations' --on-create 'InvalidIcon {n} null' \
--on-create 'Run {n}'"

start
window -v w "Untitled 1 - Equations"

# Model > Flowchart > New Flowchart, with a picture of the open menus; the wait dialog (titled with
# the program's name) shows while the editor starts.
open_menu "$w" m
key w
menu_shown 2
screen model-menu
pick n
window "Tolvane" >/dev/null
screen starting
window -v G "Untitled 2 - Run 1: x vs. TIME"
window -v e "Untitled 2 - Equations"
screen pushed-and-run
grep -qx 'CreateFlowchart 1\\n' "$log" || fail "the editor was not asked for a flowchart"

# Help > About Tolvane: the editor's versions.
menu "$e" h a
window -v a "About Tolvane"
shot "$a" about
keys "$a" Escape
gone "About Tolvane"

# File > Save As... from the equations window: the file holds the editor's model data.
keys "$e" ctrl+shift+s
choose_file "$work/Decay.tvm" "Save Model As"
wait_file "$work/Decay.tvm" '<flowchart 1>'
window "Decay.tvm - Equations" >/dev/null
has_line "$log" 'GetModelData 1\\n' 30 || fail "the editor was not asked for its model data"
has_line "$log" 'SetFlowchartTitle 1 Decay.tvm\\n' 30 || fail "the editor was not given the new title"
screen saved

# Quit (the graph's runs are confirmed away): the editor is told to quit, the program ends
# within the link's bounded waits, and the data files are gone.
quit Return
[ "$(tail -1 "$log")" = "ShutdownVisualTolvane" ] || fail "the editor was not told to quit last"
editor_ended() { ! pgrep -f -- "--log $log" >/dev/null; }
wait_for 30 editor_ended || fail "the editor is still running"
temp="$work/cache/tolvane/TempFiles"
[ -z "$(ls -A "$temp")" ] || fail "data files are left in $temp: $(ls "$temp")"
echo "1 passed, 0 failed"
