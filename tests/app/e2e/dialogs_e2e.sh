#!/usr/bin/env bash
# The dialogs of the equations window and the Model menu end to end under a private X server, driven
# with real X events (sent by the watcher through XTEST): open an example, then Find, Replace,
# Define Sliders and Reactions one after the other from their menus, each looked at on the whole
# screen and closed with Escape. Every dialog must stand wholly on the screen, its frame included.
# Pictures of the screen go to the output folder.
#
#   dialogs_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# Chooses menu $2, item $3 of window $1, waits for the dialog titled $4, takes the picture $5 of
# the screen and closes the dialog with Escape.
look_at() {
  local d
  menu "$1" "$2" "$3"
  window -v d "$4"
  focused "$d"
  on_screen "$d"
  screen "$5"
  keys "$d" Escape
  gone "$4"
}

start "$share/Examples/Lotka-Volterra.tvm"
window -v w "Lotka-Volterra.tvm - Equations"
look_at "$w" e f "Find" find
look_at "$w" e r "Find and Replace" replace
look_at "$w" m f "Define Sliders" define-sliders
look_at "$w" m t "Reactions" reactions
quit
echo "1 passed, 0 failed"
