# Sourced after x_session.sh by end-to-end scripts that look at the whole screen as a user sees it
# and choose menu items by their text.
#
# Before sourcing, set `wm` (the window manager to run, "openbox", or empty for none). After it: the program started with `start`
# logs every menu it opens to $menu_log (one line each: window title, menu title, then the items,
# "+" enabled or "-" disabled before each text, tab-separated).
# A failure leaves a picture of the screen as $out/failure.png.
fail() {
  echo "FAIL: $*" >&2
  root_shot failure 2>/dev/null || true
  exit 1
}

menu_log="$work/menus"
export TOLVANE_MENU_LOG="$menu_log"
: >"$menu_log"

# Starts the window manager named by $wm, if any, and waits until it manages the screen. It ends
# with the X server.
start_wm() {
  [ -n "${wm:-}" ] || return 0
  "$wm" >"$work/wm.log" 2>&1 &
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.1
  done
  fail "the window manager $wm did not start"
}

# A picture of the whole screen as $out/$1.png, read from the root window as a user's screenshot is.
root_shot() {
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png" ||
    { echo "FAIL: no picture of the screen" >&2; exit 1; }
}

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
    root_shot "$1"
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

# The ids of the program's message and dialog windows on the screen, but for those titled $1.
dialogs_but() {
  local id
  for id in $(xdotool search --onlyvisible --class '^tolvane$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG || continue
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "${1:-}" ] && continue
    echo "$id"
  done
}
# Waits up to 20 seconds for a message (a dialog not titled $1) and prints its id.
message_shown() {
  local id
  for _ in $(seq 200); do
    id=$(dialogs_but "${1:-}" | head -1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no message came"
}
# Waits up to 20 seconds until no message (a dialog not titled $1) is on the screen.
messages_gone() {
  for _ in $(seq 200); do
    [ -z "$(dialogs_but "${1:-}")" ] && return 0
    sleep 0.1
  done
  fail "a message stays on the screen"
}

# True when a menu of the program is open on the screen (a window that the window manager does not
# manage).
any_menu() {
  local id
  for id in $(xdotool search --onlyvisible --class '^tolvane$' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Override Redirect State: yes" && return 0
  done
  return 1
}
# Waits until a menu is open.
menu_open() {
  for _ in $(seq 100); do
    any_menu && return 0
    sleep 0.1
  done
  fail "no menu opened"
}
# Closes the open menu with Escape and waits until it has gone (a click sent meanwhile would only
# close it).
close_menu() {
  xdotool key Escape
  for _ in $(seq 100); do
    any_menu || return 0
    sleep 0.1
  done
  fail "the menu stays open"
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
      menu_open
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
