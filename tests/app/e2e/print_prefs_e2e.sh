#!/usr/bin/env bash
# Printing and the preferences end to end under a private X server, driven with real X events
# (xdotool): start without documents (an untitled model opens), preview its equations, open the
# margins and page setup from the preview, print them to a PDF file (there is no printer) and
# render the page back to PNG; open the model settings and every tab of the preferences, turn off
# the untitled model at start-up, quit, start again and see no untitled model. Screenshots and the
# rendered page go to the output folder.
#
#   print_prefs_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
. "$(dirname "$0")/../../support/x_session.sh"

# The id of the visible window whose title matches (waits up to 20 s).
window() { wait_window "$1" 20 --onlyvisible; }
gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
shot() { sleep 0.4; xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$2.png"; }
# Clicks at a point of a window (window coordinates).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }

# ---- Printing: an untitled model at start-up, its equations previewed and printed.
start
w=$(window "^Untitled 1 - Equations$")
sleep 0.5

# File > Print Preview (third item from the bottom, counted from the end with Up).
open_menu "$w" 0
xdotool key Up Up Up Return
p=$(window "^Print Preview$")
shot "$p" preview
eval "$(xdotool getwindowgeometry --shell "$p")"
pw=$WIDTH ph=$HEIGHT
click "$p" 190 $((ph - 28))           # Margins...
m=$(window "^Margins$")
shot "$m" margins
click "$m" 250 87                     # Centimeters: the fields are converted
shot "$m" margins-centimeters
xdotool key Escape
sleep 0.4
click "$p" 75 $((ph - 28))            # Page Setup...
s=$(window "Page Setup")
shot "$s" page-setup
xdotool key Escape
sleep 0.4
click "$p" $((pw - 170)) $((ph - 28))  # Close
gone "^Print Preview$" || fail "the preview did not close"

# Print (Ctrl+P): no printer, so the job asks for a PDF file.
xdotool key ctrl+p
d=$(window "^Print to PDF$")
shot "$d" print-to-pdf
xdotool key End shift+Home
xdotool type --delay 15 "$work/equations.pdf"
xdotool key Return
for _ in $(seq 100); do [ -s "$work/equations.pdf" ] && break; sleep 0.1; done
[ -s "$work/equations.pdf" ] || fail "no PDF was written"
sleep 0.5
pages=$(pdfinfo "$work/equations.pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" = 1 ] || fail "the PDF has $pages pages, not 1"
pdftoppm -r 60 -png -singlefile "$work/equations.pdf" "$out/equations-page"
pdftoppm -r 50 -gray -singlefile "$work/equations.pdf" "$work/page"
# At 50 dpi the default margins put the text in x 50..375, y 50..250 of a 425 x 550 sheet.
python3 - "$work/page.pgm" <<'EOF' || fail "the printed page is not where the margins put it"
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h, body = int(parts[1]), int(parts[2]), parts[4]
def dark(x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if body[y * w + x] < 128)
inside, outside = dark(50, 50, 375, 250), dark(0, 0, w, h) - dark(50, 50, 375, 250)
print(f"dark pixels inside the margins {inside}, outside {outside}")
sys.exit(0 if inside > 300 and outside == 0 else 1)
EOF

# ---- Model settings, from the Model menu (after Compile, Run and Integration Method).
open_menu "$w" 2
xdotool key Down Down Down Return
ms=$(window "^Model Settings")
shot "$ms" model-settings
xdotool key Escape
gone "^Model Settings" || fail "the model settings did not close"

# ---- Preferences (the Edit menu's last item): every tab, then no untitled model at start-up.
open_menu "$w" 1
xdotool key Up Return
pr=$(window "^Preferences$")
shot "$pr" prefs-general
click "$pr" 127 27
shot "$pr" prefs-flowchart
click "$pr" 228 27
shot "$pr" prefs-graph-windows
click "$pr" 343 27
shot "$pr" prefs-graph-buttons
click "$pr" 50 27
click "$pr" 40 69                     # Open a new untitled model when Tolvane starts: off
shot "$pr" prefs-changed
xdotool key Return
gone "^Preferences$" || fail "the preferences did not close on OK"
quit
[ -s "$XDG_CONFIG_HOME/Vantrell Tolvane 8.x Prefs" ] || fail "the preferences were not saved"

start
pw=$(window "^Tolvane$")
sleep 1.5
gone "^Untitled" || fail "an untitled model opened although the preferences said not to"
shot "$pw" started-without-model
open_menu "$pw" 1
xdotool key Up Return
pr=$(window "^Preferences$")
shot "$pr" prefs-kept
xdotool key Escape
quit
echo "1 passed, 0 failed"
