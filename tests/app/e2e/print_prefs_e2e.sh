#!/usr/bin/env bash
# Printing and the preferences end to end under a private X server, driven with real X events (sent
# by the watcher through XTEST): start without documents (an untitled model opens), preview its
# equations, open the margins and page setup from the preview, print them to a PDF file (there is no
# printer) and render the page back to PNG; open the model settings and every tab of the
# preferences, turn off the untitled model at start-up, quit, start again and see no untitled model.
# Screenshots and the rendered page go to the output folder.
#
#   print_prefs_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/../../support/x_session.sh"

# Clicks at a point of a window (window coordinates) and waits until the window shows the change.
click_shows() {
  local before
  snap -v before "$1"
  click "$1" "$2" "$3"
  changed "$1" "$before"
}

# ---- Printing: an untitled model at start-up, its equations previewed and printed.
start
window -v w "Untitled 1 - Equations"

# File > Print Preview...
menu "$w" f v
window -v p "Print Preview"
shot "$p" preview
screen preview-screen
size "$p"
pw=$WIDTH ph=$HEIGHT
click "$p" 190 $((ph - 28))           # Margins...
window -v m "Margins"
shot "$m" margins
screen margins-screen
click_shows "$m" 250 87               # Centimeters: the fields are converted
shot "$m" margins-centimeters
screen margins-centimeters-screen
keys "$m" Escape
gone "Margins"
click "$p" 75 $((ph - 28))            # Page Setup...
wait_window -v s "Page Setup" 30 --onlyvisible
shot "$s" page-setup
keys "$s" Escape
gone_id "$s"
click "$p" $((pw - 170)) $((ph - 28))  # Close
gone "Print Preview"

# Print (Ctrl+P): no printer, so the job asks for a PDF file.
keys "$w" ctrl+p
window -v d "Print to PDF"
shot "$d" print-to-pdf
choose_file "$work/equations.pdf" "Print to PDF"
# The file is complete once poppler reads it.
pdf_read() { pdfinfo "$work/equations.pdf" >/dev/null 2>&1; }
wait_file "$work/equations.pdf" '^%%EOF'
wait_for 30 pdf_read || fail "no PDF was written"
pages=$(pdfinfo "$work/equations.pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" = 1 ] || fail "the PDF has $pages pages, not 1"
pdftoppm -r 60 -png -singlefile "$work/equations.pdf" "$out/equations-page"
pdftoppm -r 50 -gray -singlefile "$work/equations.pdf" "$work/page"
# At 50 dpi the default margins put the text in x 50..375, y 50..250 of a 425 x 550 sheet.
python3 - "$work/page.pgm" <<'EOF2' || fail "the printed page is not where the margins put it"
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h, body = int(parts[1]), int(parts[2]), parts[4]
def dark(x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if body[y * w + x] < 128)
inside, outside = dark(50, 50, 375, 250), dark(0, 0, w, h) - dark(50, 50, 375, 250)
print(f"dark pixels inside the margins {inside}, outside {outside}")
sys.exit(0 if inside > 300 and outside == 0 else 1)
EOF2

# ---- Model settings, from the Model menu.
menu "$w" m m
wait_window -v ms "^Model Settings" 30 --onlyvisible
shot "$ms" model-settings
screen model-settings-screen
keys "$ms" Escape
gone_id "$ms"

# ---- Preferences (Edit > Preferences...): every tab, then no untitled model at start-up.
menu "$w" e e
window -v pr "Preferences"
shot "$pr" prefs-general
screen prefs-general-screen
click_shows "$pr" 127 27
shot "$pr" prefs-flowchart
screen prefs-flowchart-screen
click_shows "$pr" 228 27
shot "$pr" prefs-graph-windows
screen prefs-graph-windows-screen
click_shows "$pr" 343 27
shot "$pr" prefs-graph-buttons
screen prefs-graph-buttons-screen
click_shows "$pr" 50 27
click_shows "$pr" 40 69               # Open a new untitled model when Tolvane starts: off
shot "$pr" prefs-changed
keys "$pr" Return
gone "Preferences"
quit
[ -s "$XDG_CONFIG_HOME/Vantrell Tolvane 8.x Prefs" ] || fail "the preferences were not saved"

# The program window shows only when start-up has left no document window open.
start
window -v pw "Tolvane"
no_window "Untitled 1 - Equations" || fail "an untitled model opened although the preferences said not to"
shot "$pw" started-without-model
menu "$pw" e e
window -v pr "Preferences"
shot "$pr" prefs-kept
keys "$pr" Escape
gone "Preferences"
quit
echo "1 passed, 0 failed"
