# Sourced after x_session.sh by end-to-end scripts that look at the whole screen as a user sees it
# and choose menu items by their text.
#
# After it: the program started with `start` logs every menu it opens to $menu_log (one line each:
# window title, menu title, then the items, "+" enabled or "-" disabled before each text,
# tab-separated).
menu_log="$work/menus"
export TOLVANE_MENU_LOG="$menu_log"
: >"$menu_log"

# The program's windows on the screen, one "id x y width height" a line (the windows themselves,
# without a window manager's frames; menus too).
program_windows() {
  local id geometry
  for id in $(xdotool search --onlyvisible --class '^tolvane$' 2>/dev/null); do
    geometry=$(xwininfo -id "$id" 2>/dev/null | awk '
      /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
      /^  Width/ {w = $NF} /^  Height/ {h = $NF} END {if (w >= 16 && h >= 16) print x, y, w, h}')
    [ -n "$geometry" ] && echo "$id $geometry"
  done
}

# The share of dark pixels (all three components below 32) in the rectangle x y width height ($2
# to $5) of the PNG picture $1, clipped to the picture, as a percentage.
dark_percent() {
  local x=$2 y=$3 w=$4 h=$5 pw ph
  read -r pw ph < <(pngtopnm "$1" | pamfile | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1 \2/')
  [ "$x" -lt 0 ] && w=$((w + x)) x=0
  [ "$y" -lt 0 ] && h=$((h + y)) y=0
  [ $((x + w)) -gt "$pw" ] && w=$((pw - x))
  [ $((y + h)) -gt "$ph" ] && h=$((ph - y))
  if [ "$w" -le 0 ] || [ "$h" -le 0 ]; then
    echo 0
    return
  fi
  pngtopnm "$1" | pamcut -left "$x" -top "$y" -width "$w" -height "$h" | ppmtopgm |
    pgmhist -machine | awk '$1 < 32 {d += $2} {n += $2} END {print int(100 * d / n)}'
}

# Waits up to $2 seconds (10 by default) until no window of the program on the screen is mostly
# black (half of it or more), then leaves the picture as $out/$1.png. A window that stays black
# fails the script, naming it.
screen_painted() {
  local deadline=$((SECONDS + ${2:-10})) black id x y w h
  while :; do
    screen "$1"
    black=""
    while read -r id x y w h; do
      [ "$(dark_percent "$out/$1.png" "$x" "$y" "$w" "$h")" -ge 50 ] &&
        black="\"$(xdotool getwindowname "$id" 2>/dev/null)\" (${w}x$h+$x+$y)"
    done < <(program_windows)
    [ -z "$black" ] && return 0
    [ "$SECONDS" -ge "$deadline" ] && fail "a window stays black on the screen: $black, see $1.png"
    sleep 0.2
  done
}

# Closes the open menu with Escape and waits until it has gone (a click sent meanwhile would only
# close it).
close_menu() {
  xdotool key Escape
  menus_closed
}
# Waits until the menu log has more than $1 lines.
menu_logged() {
  for _ in $(seq 100); do
    [ "$(wc -l <"$menu_log")" -gt "$1" ] && return 0
    sleep 0.1
  done
  fail "no menu was logged"
}

# Opens the menu titled $2 in the menu bar of window $1 (an id): a click on the bar's first title,
# then the Right key until that menu is open. Leaves the menu open; prints the number of Down keys
# that highlight its first enabled item (1 after the click, 0 after Right).
open_menu_titled() {
  local n x y first=1
  n=$(wc -l <"$menu_log")
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}')"
  xdotool mousemove $((x + 15)) $((y + 10)) click 1
  for _ in $(seq 10); do
    menu_logged "$n"
    n=$(wc -l <"$menu_log")
    if [ "$(tail -1 "$menu_log" | cut -f2)" = "$2" ]; then
      menu_shown
      echo "$first"
      return 0
    fi
    xdotool key Right
    first=0
  done
  fail "no menu \"$2\" in the menu bar"
}

# The last line of the menu log for the menu titled $2 of the window titled $1.
menu_line() { awk -F'\t' -v w="$1" -v m="$2" '$1 == w && $2 == m {line = $0} END {print line}' "$menu_log"; }

# Chooses the item $3 (its text as shown, without the key equivalent) of the menu titled $2 in the
# menu bar of window $1 (an id), with the arrow keys from the menu's title. Fails when the item is
# missing or disabled.
choose_menu_item() {
  local downs k
  downs=$(open_menu_titled "$1" "$2")
  k=$(tail -1 "$menu_log" | awk -F'\t' -v item="$3" '{
        for (i = 3; i <= NF; ++i) {
          if (substr($i, 1, 1) == "+") ++n
          if (substr($i, 2) == item) { print substr($i, 1, 1) == "+" ? n : -1; exit }
        }
        print 0 }')
  if [ "$k" -le 0 ]; then
    close_menu
    fail "no enabled item \"$3\" in the menu \"$2\": $(tail -1 "$menu_log")"
  fi
  for _ in $(seq $((k - 1 + downs))); do xdotool key Down; done
  xdotool key Return
}

# ---- Where windows stand

# The rectangle window $1 takes on the screen, frame included, as "left top right bottom": that of
# its ancestor just below the root window (the frame a window manager put it in, or the window
# itself without one), inside the X border that some window managers draw around their frames.
frame_rect() {
  local id=$1 root parent x y w h
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while parent=$(xwininfo -children -id "$id" 2>/dev/null | awk '/Parent window id:/ {print $4}') &&
    [ -n "$parent" ] && [ $((parent)) -ne $((root)) ]; do
    id=$parent
  done
  read -r x y w h < <(xwininfo -id "$id" 2>/dev/null | awk '
    /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}')
  [ -n "$h" ] || return 1
  echo "$x $y $((x + w)) $((y + h))"
}

# True when window $1 takes exactly the rectangle "$2" (left top right bottom) on the screen.
framed_at() { [ "$(frame_rect "$1")" = "$2" ]; }

# True when the keyboard focus is on the window whose title matches the pattern $1.
focus_on() {
  local id
  id=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [[ "$(xdotool getwindowname "$id" 2>/dev/null)" =~ $1 ]]
}

# True when window $1 shows something other than black (its content has been painted).
painted() {
  xwd -id "$1" -silent 2>/dev/null | xwdtopnm 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(maxsplit=4)
sys.exit(0 if len(parts) == 5 and max(parts[4]) > 64 else 1)'
}
