#!/usr/bin/env bash
# A graph window in table view and the modal windows over it, end to end under a private X server,
# without a window manager or under openbox (E2E_WM=openbox), driven with real X events (sent by
# the watcher through XTEST). The table of the model below prints on four pages.
#
# The print preview steps through the pages with Home, End, Page Up and Page Down. Each page looks
# different, so the preview's pixels name its page: the first picture is page 1, End shows page 4,
# three Page Downs from the first page show that same picture (so there are four pages and the
# preview read "Page 4 of 4"), and every key after that must give back the picture of its page.
#
# Then each dialog over the table, answered with Return or Escape from the keyboard it got by
# itself (Choose Variables, also opened by a double-click into the table, Axis Settings, Margins,
# Page Setup, Print), must give the target back to the table: File shows "Print Table…", the
# preview opens on the table's first page (the same picture as before), and printing to PDF gives
# the four pages of the table.
# Pictures of the whole screen go to the output folder.
#
#   table_dialogs_e2e.sh <tolvane> <share folder> <output folder> <tolvane_make_model>
set -euo pipefail
tolvane=$1 share=$2 out=$3 make_model=$4
keep="*.pdf log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/graph_window.sh"

# 81 rows (TIME 0 to 80): four pages at the default margins, of 23 rows.
printf 'METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 80\rDT = 1\rd/dt(x) = 1\rINIT x = 0\r' \
  >"$work/t.txt"
"$make_model" "$work/t.txt" "$work/T.tvm"
start "$work/T.tvm"
window -v w "T.tvm - Equations"
menu "$w" m r
wait_window -v G "^T.tvm - Run 1: x vs\\. TIME\$" 30 --onlyvisible
button $TABLE
table_title=$(title "$G")

# The preview's pixels once they have settled, in the variable named $1.
preview_pixels() {
  settled "$p"
  snap -v "$1" "$p"
}
# Whether the preview shows the picture $1.
preview_shows() {
  local now
  snap -v now "$p"
  [ "$now" = "$1" ]
}
# Key $1 in the preview; waits until the page changes and leaves its picture in `page`.
turn() {
  local before
  snap -v before "$p"
  key "$1"
  changed "$p" "$before" 10 || fail "$1 in the print preview did not turn the page"
  preview_pixels page
}
# Key $1 in the preview must show the page of the picture $2.
key_shows() {
  key "$1"
  wait_for 10 preview_shows "$2" || fail "$1 in the print preview did not show the page expected"
}
# Key $1 in the preview must show a page other than those of the pictures that follow.
key_shows_new() {
  local seen
  turn "$1"
  for seen in "${@:2}"; do
    [ "$page" != "$seen" ] || fail "$1 in the print preview showed a page seen before"
  done
}

# ---- The preview's keys

menu "$G" f v
window -v p "Print Preview"
focused "$p"
screen preview-page-1
preview_pixels page1
key_shows_new End "$page1"
page4=$page
screen preview-end
key_shows Home "$page1"
key_shows_new Page_Down "$page1" "$page4"
page2=$page
key_shows_new Page_Down "$page1" "$page2" "$page4"
page3=$page
key_shows Page_Down "$page4"
key_shows Page_Up "$page3"
key_shows Page_Up "$page2"
screen preview-page-2
key_shows Page_Up "$page1"
key_shows End "$page4"
key_shows Home "$page1"
# The keys of the keypad (Num Lock off) step through the pages too.
key_shows KP_Next "$page2"
key_shows KP_End "$page4"
key_shows KP_Prior "$page3"
key_shows KP_Home "$page1"
key Escape
gone "Print Preview"

# ---- Dialogs over the table

# The table has the target after the dialog $1 (named so in the pictures): its window has the
# keyboard by itself, File's print item names the table, the preview opens on its first page, and
# printing gives its four pages.
table_is_target() {
  local item
  focused "$G"
  screen "after-$1"
  open_menu "$G" f
  close_menu
  item=$(menu_line "$table_title" File)
  [[ "$item" == *$'\t+Print Table\xe2\x80\xa6\t'* ]] ||
    fail "after $1, File reads: $item"
  menu "$G" f v
  window -v p "Print Preview"
  focused "$p"
  wait_for 10 preview_shows "$page1" ||
    fail "after $1, the print preview does not show the table's first page"
  key Escape
  gone "Print Preview"
  print_to_pdf "$G" "$work/$1.pdf"
  [ "$pages" = 4 ] || fail "after $1, printing gave $pages pages, not the table's 4"
}
# Opens the dialog titled $1 with the menu letters $3... and answers it with key $2 once it has
# the keyboard; then the table must have the target again.
over_table() {
  local name=$1 answer=$2 d slug
  shift 2
  slug=${name// /-}-$answer
  menu "$G" "$@"
  window -v d "$name"
  focused "$d"
  screen "${slug,,}"
  key "$answer"
  gone_id "$d"
  table_is_target "${slug,,}"
}

table_is_target start
over_table "Choose Variables" Escape g c
over_table "Choose Variables" Return g c
# A double-click into the table opens Choose Variables too.
click_content "$G" 60 150 440 2
window -v d "Choose Variables"
focused "$d"
key Escape
gone_id "$d"
table_is_target double-click-escape
over_table "Axis Settings" Escape g a
over_table "Axis Settings" Return g a
over_table "Margins" Escape f m
over_table "Margins" Return f m
# The toolkit's page setup and print dialogs.
menu "$G" f u
wait_window -v d "Page Setup" 30 --onlyvisible
focused "$d"
key Escape
gone_id "$d"
table_is_target page-setup-escape
keys "$G" ctrl+p
wait_window -v d "Print to PDF" 30 --onlyvisible
focused "$d"
key Escape
gone_id "$d"
table_is_target print-escape

quit Return
echo "1 passed, 0 failed"
