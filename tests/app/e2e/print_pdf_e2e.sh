#!/usr/bin/env bash
# Printing to PDF (there is no printer) end to end under a private X server, without a window
# manager or under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through
# XTEST): the equations and a graph window of a run are printed with File > Print by its key. The
# pages are vectors: pdftotext finds their text where the margins put it, they hold no picture of
# the page, and the files are small. The pages rendered back and pictures of the whole screen go to
# the output folder.
#
#   print_pdf_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="*.pdf log"
. "$(dirname "$0")/../../support/x_session.sh"

# Fails unless the text of PDF $1 holds the line $2 (the text is read once, into $1.txt).
holds_text() {
  local text
  [ -e "$1.txt" ] || pdftotext -layout "$1" "$1.txt"
  IFS= read -r -d '' text <"$1.txt" || true
  [[ "$text" == *"$2"* ]] || fail "${1##*/} does not hold \"$2\""
}
# Sets n to the number of pictures in PDF $1 (the rows that pdfimages lists below its two heading
# lines).
pictures() {
  local rows
  mapfile -t rows < <(pdfimages -list "$1")
  n=$((${#rows[@]} - 2))
}
# Fails when PDF $1 is larger than $2 bytes.
small() {
  local size
  size=$(stat -c %s "$1")
  echo "${1##*/}: $size bytes"
  [ "$size" -le "$2" ] || fail "${1##*/} takes $size bytes, more than $2"
}

cp "$share/Examples/Lotka-Volterra.tvm" "$work/L.tvm"
start "$work/L.tvm"
window -v w "L.tvm - Equations"

# The equations: one page of text, the first word at the margins (1 inch: 72 points).
print_to_pdf "$w" "$work/equations.pdf" 60
[ "$pages" = 1 ] || fail "equations.pdf is not one page"
holds_text "$work/equations.pdf" "{ Lotka-Volterra predator and prey }"
holds_text "$work/equations.pdf" "d/dt(prey) = a*prey - b*prey*predator"
holds_text "$work/equations.pdf" "init predator = 5"
pictures "$work/equations.pdf"
[ "$n" = 0 ] || fail "equations.pdf holds pictures"
pdftotext -bbox "$work/equations.pdf" "$work/words.html"
read -r x y < <(awk -F'"' '/<word/ {print $2, $4; exit}' "$work/words.html")
awk -v x="$x" -v y="$y" 'BEGIN {exit !(x >= 71 && x <= 74 && y >= 70 && y <= 80)}' ||
  fail "the first word of equations.pdf is at ($x, $y) points, not at the margins"
small "$work/equations.pdf" 40000

# A run and its graph window: the curves as paths, the axes' numbers and label as text.
keys "$w" ctrl+r
wait_window -v g "^L.tvm - .* vs\\. TIME\$" 30 --onlyvisible
# A red pixel (a curve of the second variable).
shows_colour "$g" 151 255 0 59 0 59 || fail "the run's curves do not show"
screen "graph"
print_to_pdf "$g" "$work/graph.pdf" 60
holds_text "$work/graph.pdf" "TIME"
holds_text "$work/graph.pdf" "50"
# Only the turned label of the vertical axis is a picture.
pictures "$work/graph.pdf"
[ "$n" -le 2 ] || fail "graph.pdf holds $n pictures"
small "$work/graph.pdf" 100000

# Quitting discards the run after asking.
quit Return
echo "1 passed, 0 failed"
