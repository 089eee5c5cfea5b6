#!/usr/bin/env bash
# The keyboard and the menus' target after a modal window, end to end under a private X server,
# without a window manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the
# watcher through XTEST). The print preview of the equations, closed with Escape, and the page
# setup, closed with Escape, each give the keyboard back to the equations window by themselves, and
# text typed then lands in the equations: saved as text, the file holds it. The sliders window, which
# never takes the keyboard's target, stays in front with the keyboard after the application's own
# dialogs over it (Margins, Preferences, About), closed with Escape or Return. A graph window in
# table view keeps the table's commands after the axis dialog: Save Window As still saves the table.
# Pictures of the whole screen go to the output folder.
#
#   modal_keys_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/graph_window.sh"

cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"
start "$work/L.tvm"
window -v w "L.tvm - Equations"

# Waits until the program has given the equations window the keyboard, without asking for it,
# types the comment $1 to whatever window has it and takes the picture $2 of the screen; then saves
# the equations as text (File > Save Window As...) and waits for the comment in the file.
typed_into_equations() {
  focused "$w"
  type_text "$1"
  screen "$2"
  menu "$w" f e
  choose_file "$work/$2.txt" "Save Equations As"
  wait_file "$work/$2.txt" "$1"
}

# File > Print Preview..., closed with Escape.
menu "$w" f v
window -v p "Print Preview"
focused "$p"
screen preview
key Escape
gone "Print Preview"
typed_into_equations "{typed after the preview}" after-preview

# File > Page Setup..., the toolkit's dialog, closed with Escape.
menu "$w" f u
wait_window -v s "Page Setup" 30 --onlyvisible
focused "$s"
screen page-setup
key Escape
gone_id "$s"
typed_into_equations "{typed after the page setup}" after-page-setup

# Model > Show Sliders: the sliders window comes to the front with the keyboard. Each dialog of the
# application's, titled $1, opened from its menus by the letters that follow $2 and closed with key
# $2, gives the keyboard back to it, in front, without anything asking for it.
menu "$w" m s
window -v S "L.tvm - Sliders"
focused "$S"
over_sliders() {
  local title=$1 close=$2 d
  shift 2
  menu "$S" "$@"
  window -v d "$title"
  focused "$d"
  key "$close"
  gone_id "$d"
  focused "$S"
}
over_sliders "Margins" Escape f m
over_sliders "Margins" Return f m
over_sliders "Preferences" Escape e e
over_sliders "Preferences" Return e e
over_sliders "About Tolvane" Return h a
over_sliders "About Tolvane" Escape h a
screen sliders-after-dialogs

# A run's graph window in table view: Save Window As saves the table, before and after the axis
# dialog (Graph > Axis Settings..., closed with Escape).
menu "$w" m r
wait_window -v G "^L.tvm - Run 1: .* vs\\. TIME\$" 30 --onlyvisible
button $TABLE
menu "$G" f e
window -v s "Save Table As"
keys "$s" Escape
gone_id "$s"
menu "$G" g a
window -v a "Axis Settings"
focused "$a"
key Escape
gone "Axis Settings"
focused "$G"
screen table-after-axis-settings
menu "$G" f e
wait_window -v s "^Save (Table|Graph) As\$" 30 --onlyvisible
[ "$(title "$s")" = "Save Table As" ] || fail "File > Save Window As opened \"$(title "$s")\""
keys "$s" Escape
gone_id "$s"

# Quitting: the program asks first (the model has changed), and Return answers.
quit Return
echo "1 passed, 0 failed"
