#!/usr/bin/env bash
# Opening a model file that is already open, end to end under a private X server, without a window
# manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through
# XTEST): the document that has the file comes to the front and no second document is made, whether
# the file is named again by its own path, through a symbolic link to it or through a linked folder,
# on the command line or with File > Open. Pictures of the whole screen go to the output folder.
#
#   open_twice_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="menus log"
. "$(dirname "$0")/../../support/x_session.sh"

mkdir -p "$work/models" "$work/home"
export HOME="$work/home"
cp "$share/Examples/SIR Epidemic.tvm" "$work/models/SIR.tvm"
cp "$share/Examples/Lotka-Volterra.tvm" "$work/models/Lotka.tvm"
ln -s SIR.tvm "$work/models/Link.tvm"
ln -s models "$work/folder"

# Whether the number of shown windows titled exactly $1 is $2.
count_is() {
  local ids=()
  ! x_query find 0 1 "^$1\$" || ids=($x_answer)
  [ ${#ids[@]} -eq "$2" ]
}
# Whether the window that has the keyboard is one of the models' equations windows but Lotka's.
sir_or_second() {
  x_query keyboard && x_query title "$x_answer" &&
    [[ "$x_answer" =~ ^(SIR|Link)\.tvm\ -\ Equations$ ]]
}
# The one SIR document: its equations window is the only window of either name.
only_sir() {
  count_is "SIR.tvm - Equations" 1 || fail "$1: SIR.tvm is open twice"
  count_is "Link.tvm - Equations" 0 || fail "$1: the link opened a second document"
}

# On the command line: the file, the link to it, the file through the linked folder, then another
# model, which opens last.
start "$work/models/SIR.tvm" "$work/models/Link.tvm" "$work/folder/SIR.tvm" "$work/models/Lotka.tvm"
window -v lotka "Lotka.tvm - Equations"
window -v sir "SIR.tvm - Equations"
only_sir "command line"

# File > Open with Lotka's window in front, each path in turn: SIR's window comes forward with the
# keyboard, and it is the window that was there.
for path in "$work/models/SIR.tvm" "$work/models/Link.tvm" "$work/folder/SIR.tvm"; do
  keys "$lotka" ctrl+o
  choose_file "$path" Open
  wait_for 30 sir_or_second || fail "$path: no SIR window came to the front"
  has_focus "$sir" || fail "$path: another window came to the front"
  only_sir "File > Open $path"
done
screen brought-forward

# The Window menu lists each document's windows once.
open_menu "$sir" w
screen window-menu
close_menu
items=$(menu_line "SIR.tvm - Equations" Window | cut -f3- | tr '\t' '\n')
[ "$(grep -c "SIR.tvm - Equations" <<<"$items")" -eq 1 ] ||
  fail "the Window menu lists SIR.tvm's window other than once: $items"
grep -q "Lotka.tvm - Equations" <<<"$items" || fail "the Window menu misses Lotka.tvm: $items"
quit
echo "1 passed, 0 failed"
