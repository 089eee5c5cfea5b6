#!/usr/bin/env bash
# The program as a user meets it, end to end under a private X server with real X events (sent by
# the watcher through XTEST), looking at pictures of the whole screen: messages and menus over
# equations windows are painted (no window of the program stays mostly black), the keys go to the
# window at once after a menu closes with Escape (also those typed before the program took the
# Escape), and a message at start-up takes the keys. Pictures go to the output folder (its
# subfolder "openbox" under that window manager).
#
#   desktop_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2
out=$3
keep="menus log"
. "$(dirname "$0")/../../support/x_session.sh"

# A model file cut short: the start-up's message that it cannot be opened comes first, painted, with
# the keyboard: Return answers it.
head -c 40 "$share/Examples/Lotka-Volterra.tvm" >"$work/damaged.tvm"
start "$work/damaged.tvm"
alert >/dev/null
screen start-message
answer Return

# A new model; a syntax error compiled: the message over the equations window is painted.
keys "$(window Tolvane)" ctrl+n
window -v w "Untitled 1 - Equations"
type_in "$w" "x = ((("
key ctrl+k
alert >/dev/null
screen compile-message
answer Return

# A menu opened with the mouse over the equations window is painted; closed with Escape, the next
# key equivalent acts at once.
click_menu "$w"
screen file-menu
key Escape ctrl+n
window -v w "Untitled 2 - Equations"

# Typing right after a menu opened with its letter closed with Escape goes into the text: what was
# typed does not compile.
open_menu "$w" e
close_menu
type_text "y = )"
key ctrl+k
alert >/dev/null
screen typed-after-menu
answer Return

# Keys typed before the program has taken the Escape that closes a menu, as on a busy machine (the
# program is held still while they are typed), reach the menu once it has closed: they act all
# the same, a key equivalent after a menu opened with the mouse, text after one opened by its
# letter (what was typed does not compile).
click_menu "$w"
kill -STOP "$tpid"
key Escape ctrl+n
kill -CONT "$tpid"
window -v w "Untitled 3 - Equations"
open_menu "$w" e
kill -STOP "$tpid"
key Escape
type_text "z = ("
kill -CONT "$tpid"
menus_closed
key ctrl+k
alert >/dev/null
screen typed-while-menu-closed
answer Return
echo "1 passed, 0 failed"
