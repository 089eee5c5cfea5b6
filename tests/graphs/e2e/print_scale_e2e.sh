#!/usr/bin/env bash
# A graph's turned axis title at the scale of the page it is drawn on, end to end under a private X
# server, without a window manager or under openbox (E2E_WM=openbox), driven with real X events
# (sent by the watcher through XTEST): the print preview of a run's graph window; the graph printed
# to PDF; the graph saved as a picture (File > Save Window As...), put into the notes (Edit >
# Insert Picture...), their preview and the notes printed to PDF. The turned title is the only
# image of those pages: in the graph's page it is drawn at the page's 300 dots an inch, in the
# notes at the picture's own 72. Pictures of the whole screen and the pages go to the output folder.
#
#   print_scale_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="*.pdf *.pict log"
. "$(dirname "$0")/../../support/x_session.sh"

# Fails unless PDF $1 holds exactly one image (with its mask), drawn at $2 to $3 pixels an inch
# both ways (the x-ppi and y-ppi of pdfimages' list).
one_image_at() {
  local rows cells
  mapfile -t rows < <(pdfimages -list "$1" | awk '$3 == "image"')
  pdfimages -list "$1"
  [ "${#rows[@]}" = 1 ] || fail "${1##*/} holds ${#rows[@]} images, not the title alone"
  read -r -a cells <<<"${rows[0]}"
  local xppi=${cells[12]} yppi=${cells[13]}
  [ "$xppi" -ge "$2" ] && [ "$xppi" -le "$3" ] && [ "$yppi" -ge "$2" ] && [ "$yppi" -le "$3" ] ||
    fail "the title in ${1##*/} is drawn at $xppi x $yppi pixels an inch, not $2 to $3"
}

cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"
start "$work/L.tvm"
window -v w "L.tvm - Equations"
keys "$w" ctrl+r
wait_window -v G "^L.tvm - Run 1: .* vs\\. TIME\$" 30 --onlyvisible

# The graph's print preview (File > Print Preview...), then the graph printed.
menu "$G" f v
window -v p "Print Preview"
screen graph-preview
keys "$p" Escape
gone "Print Preview"
print_to_pdf "$G" "$work/graph.pdf" 100
one_image_at "$work/graph.pdf" 290 310

# The graph as a picture file, inserted into the notes (Model > Notes).
menu "$G" f e
choose_file "$work/graph" "Save Graph As"
wait_file "$work/graph.pict"
menu "$w" m n
wait_window -v n "^L.tvm - Notes\$" 30 --onlyvisible
snap -v before "$n"
menu "$n" e i
choose_file "$work/graph.pict" "Insert Picture"
changed "$n" "$before"
screen notes
menu "$n" f v
window -v p "Print Preview"
screen notes-preview
keys "$p" Escape
gone "Print Preview"
print_to_pdf "$n" "$work/notes.pdf" 100
one_image_at "$work/notes.pdf" 68 76

quit Return
echo "1 passed, 0 failed"
