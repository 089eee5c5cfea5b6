#!/usr/bin/env bash
# A copied graph pasted into the notes, end to end under a private X server, driven with real X
# events: run an example, choose Edit > Copy Graph in its graph window; then Paste is enabled in
# the equations and the notes windows, Ctrl+V in the notes shows the graph's curves there, the Edit
# menu offers "Undo Paste", which takes them away, and "Redo Paste" brings them back; saved with
# the model, the picture is in the notes again when the model is opened anew. Pictures of the whole
# screen go to the output folder (its subfolder "openbox" under that window manager).
#
#   paste_graph_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log menus"
. "$(dirname "$0")/../../support/x_session.sh"

cp "$share/Examples/Lotka-Volterra.tvm" "$work/lv.tvm"
start "$work/lv.tvm"
window -v E "lv.tvm - Equations"
menu "$E" m r
window -v G "lv.tvm - Run 1: prey, predator vs. TIME"
# The graph's curves: a red one among them.
red_in() { x_query shows "${2:-30}" "$1" 151 255 0 59 0 59; }
red_in "$G" || fail "the run's curves do not show"
menu "$G" e c # Edit > Copy Graph

# Whether the item $3 of the Edit menu of window $1, titled $2, is enabled when the menu opens.
edit_enabled() {
  open_menu "$1" e
  close_menu
  [[ $'\t'"$(menu_line "$2" Edit)"$'\t' == *$'\t+'"$3"$'\t'* ]]
}
edit_enabled "$E" "lv.tvm - Equations" Paste || fail "Paste is not enabled in the equations window"

menu "$G" m n # Model > Notes
window -v N "lv.tvm - Notes"
focused "$N"
# Once painted over what lay under it (the graph), the notes window shows no red.
no_red() { ! red_in "$N" 0; }
wait_for 30 no_red || fail "the notes show red before anything is pasted"
edit_enabled "$N" "lv.tvm - Notes" Paste || fail "Paste is not enabled in the notes window"
keys "$N" ctrl+v
red_in "$N" || fail "the pasted graph does not show in the notes"
screen notes-pasted

# Undo takes the picture away; the same item then puts it back.
edit_enabled "$N" "lv.tvm - Notes" "Undo Paste" || fail "the Edit menu does not offer Undo Paste"
keys "$N" ctrl+z
wait_for 30 no_red || fail "Undo leaves the pasted graph in the notes"
edit_enabled "$N" "lv.tvm - Notes" "Redo Paste" || fail "the Edit menu does not offer Redo Paste"
keys "$N" ctrl+z
red_in "$N" || fail "Redo does not bring the pasted graph back"

# Saved with the model and opened again: the picture is in the notes.
before=$(stat -c %Y.%s "$work/lv.tvm")
keys "$N" ctrl+s
saved() { [ "$(stat -c %Y.%s "$work/lv.tvm")" != "$before" ]; }
wait_for 30 saved || fail "the model was not saved"
quit Return # All runs will be discarded: OK
start "$work/lv.tvm"
window -v E "lv.tvm - Equations"
menu "$E" m n
window -v N "lv.tvm - Notes"
red_in "$N" || fail "the picture saved in the notes does not come back"
screen notes-reopened
quit
echo "1 passed, 0 failed"
