#!/usr/bin/env bash
# The watcher's answers (x_watch.cpp, through the helpers of x_session.sh) against those of the
# tools it stands in for, under a private X server without a window manager or under openbox
# (E2E_WM=openbox), with the program's windows, a menu and a message on the screen: the windows a
# title pattern finds and their order are those of xdotool's search; places, frames and titles
# those of xwininfo and xdotool; the open menus, the messages (shown, and made), their owners, the
# window with the keyboard, the window under the pointer and the window manager those that
# xdotool, xwininfo and xprop name, and the message's types, states and allowed actions those that
# xprop lists; a window's checksum changes with its pixels as xwd's does, and its pictures and the
# screen's hold xwd's pixels (none is taken of a window shown but not yet painted by its program);
# a window shows a colour when netpbm's histogram has it; the windows mostly black in a picture of
# the screen are those that netpbm's tools find; a file has a line matching a pattern when grep says
# so. The keys, text and clicks the watcher sends reach a window (xev's) as the same events as
# xdotool's.
#
#   x_watch_e2e.sh <tolvane> <share folder> <output folder>
set -euo pipefail
tolvane=$1 share=$2 out=$3
keep="log"
. "$(dirname "$0")/x_session.sh"

# Fails unless the watcher's answer (the helper $2) and the tools' (the function $3) to the
# question with the arguments that follow agree about $1. A window that the program opens or
# closes meanwhile (a tooltip, say) gets a few seconds to settle.
agreeing() {
  ours=$("$1" "${@:3}" || true) theirs=$("$2" "${@:3}")
  [ "$ours" = "$theirs" ]
}
agree() {
  local what=$1
  shift
  wait_for 5 agreeing "$@" ||
    fail "$what: the watcher says \"${ours//$'\n'/ }\", the tools \"${theirs//$'\n'/ }\""
}

# ---- What the tools say

search() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
focused_window() { xdotool getwindowfocus; }
window_name() { xdotool getwindowname "$1"; }
tools_place() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}
tools_top() {
  local id=$1 root parent
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while parent=$(xwininfo -children -id "$id" 2>/dev/null | awk '/Parent window id:/ {print $4}') &&
    [ -n "$parent" ] && [ $((parent)) -ne 0 ] && [ $((parent)) -ne $((root)) ]; do
    id=$parent
  done
  echo $((id))
}
tools_menus() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$tpid" --name '.*' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$id"
  done
  return 0
}
# The program's dialogs titled "Tolvane", shown ones (made ones with $1 "made").
tools_alerts() {
  local id shown=(--onlyvisible)
  [ "${1:-}" != made ] || shown=()
  for id in $(xdotool search --all "${shown[@]}" --pid "$tpid" --name '^Tolvane$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG && echo "$id"
  done
  return 0
}
made_alerts() { x_ask alert 0 "$tpid" 1 || true; }
# The names of the atoms that property $2 of window $1 lists, one a line.
tools_atoms() { xprop -id "$1" "$2" | sed -n 's/^[^=]*= //p' | tr -d ' ' | tr ',' '\n'; }
watcher_atoms() { x_ask atoms "$1" "$2" || true; }
tools_owner() {
  local owner
  owner=$(xprop -id "$1" WM_TRANSIENT_FOR)
  [[ "$owner" = *"window id # "* ]] && echo $((${owner##*# })) || echo 0
}
# Where the pointer is and the window on the screen under it (the frame around the window that
# xdotool names, if any).
tools_pointer() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  echo "$X $Y $(tools_top "$WINDOW")"
}
# Whether window $1 shows a colour within the bounds $2 to $7 (red, green, blue): one of the
# window's histogram (red, green, blue, then luminosity and count), made once for each window.
tools_shows() {
  [ -s "$work/colours.$1" ] || xwd -id "$1" -silent | xwdtopnm 2>/dev/null | ppmhist -noheader >"$work/colours.$1"
  awk -v r0="$2" -v r1="$3" -v g0="$4" -v g1="$5" -v b0="$6" -v b1="$7" \
    '$1 >= r0 && $1 <= r1 && $2 >= g0 && $2 <= g1 && $3 >= b0 && $3 <= b1 {found = 1}
     END {print found ? "yes" : "no"}' "$work/colours.$1"
}
watcher_shows() { x_query shows 0 "$@" && echo yes || echo no; }
tools_wm() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" && echo yes || echo no; }
watcher_wm() { x_query wm 0 && echo yes || echo no; }
# The pixels of a PNG file $1, and those that xwd takes of window $2 (the root for the screen), as
# a checksum of their PPM form (a picture of greys only comes out of pngtopnm as a PGM).
png_pixels() { pngtopnm "$1" | ppmtoppm | md5sum; }
xwd_pixels() {
  if [ "$1" = root ]; then xwd -root -silent; else xwd -id "$1" -silent; fi |
    xwdtopnm 2>/dev/null | ppmtoppm | md5sum
}
# A picture of the screen (window $1 "root") or of window $1 by the watcher, as its pixels.
watcher_pixels() {
  if [ "$1" = root ]; then x_query screen 5 "$work/ours.png"; else x_query settled 30 "$1" "$work/ours.png"; fi
  png_pixels "$work/ours.png"
}
tools_black() {
  local id x y w h title left top right bottom
  for id in $(xdotool search --onlyvisible --class '^tolvane$' 2>/dev/null); do
    read -r x y w h <<<"$(tools_place "$id")"
    title=$(xdotool getwindowname "$id")
    [ "$w" -ge 16 ] && [ "$h" -ge 16 ] || continue
    left=$((x < 0 ? 0 : x)) top=$((y < 0 ? 0 : y))
    right=$((x + w > screen_w ? screen_w : x + w)) bottom=$((y + h > screen_h ? screen_h : y + h))
    [ "$right" -gt "$left" ] && [ "$bottom" -gt "$top" ] || continue
    pamcut -left "$left" -top "$top" -right $((right - 1)) -bottom $((bottom - 1)) "$1" | ppmtopgm |
      pgmhist -machine | awk '$1 < 32 {d += $2} {n += $2} END {exit !(n > 0 && 2 * d >= n)}' &&
      echo "\"$title\" (${w}x$h+$x+$y)"
  done
  return 0
}
tools_program_window() {
  local id
  id=$(xdotool getwindowfocus 2>/dev/null) || true
  if [ -n "$id" ] && [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$tpid" ]; then
    echo "$id"
    return 0
  fi
  xdotool search --onlyvisible --pid "$tpid" --name '.+' 2>/dev/null | head -1
}
checksum() { xwd -id "$1" -silent | md5sum; }

# ---- The program's windows

start "$share/Examples/Lotka-Volterra.tvm"
window -v w "Lotka-Volterra.tvm - Equations"
keys "$w" ctrl+shift+p
window -v p "Lotka-Volterra.tvm - Parameters"
keys "$p" ctrl+r
window -v g "Lotka-Volterra.tvm - Run 1: prey, predator vs. TIME"

# The windows that patterns find, in the same order (in any case; windows without a title match
# the empty title).
for re in '^Lotka-Volterra\.tvm - Equations$' 'lotka-VOLTERRA' ' vs\. TIME$' 'Parameters|Equations' \
  '^Tolvane$' '.' '.*'; do
  agree "the windows titled \"$re\"" shown_windows search "$re"
done

# Every titled window: its place, frame and title.
for id in $(search '.'); do
  agree "the place of $id" place tools_place "$id"
  agree "the frame of $id" top_window tools_top "$id"
  agree "the title of $id" title window_name "$id"
done

# The keyboard, given to one window and then another: the program's window in front.
for id in "$w" "$g" "$p"; do
  focus "$id"
  [ "$(focused_window)" = "$id" ] || fail "xdotool says $(focused_window) has the keyboard, not $id"
  agree "the program's window in front" program_window tools_program_window
  agree "the window with the keyboard" keyboard_window focused_window
done

# The pointer, put over each window by the watcher and by xdotool at the same place: the same
# place, and the same window under it (the window or the frame around it); then where no window
# is.
for id in "$w" "$g" "$p"; do
  pointer_to "$id" 12 34
  agree "the pointer over $id" pointer tools_pointer
  ours=$(tools_pointer)
  xdotool mousemove --window "$id" 12 34
  [ "$(tools_pointer)" = "$ours" ] || fail "the watcher put the pointer at $ours, xdotool at $(tools_pointer)"
done
xdotool mousemove 1020 760
agree "the pointer over no window" pointer tools_pointer

# The window manager, when there is one.
agree "the window manager" watcher_wm tools_wm

# A menu and its submenu, then none.
open_menu "$w" m
agree "the open menu" open_menus tools_menus
xdotool key i
menu_shown 2
agree "the open menus" open_menus tools_menus
xdotool key Escape Escape
menus_closed
agree "the open menus once closed" open_menus tools_menus

# Colours: the graph window shows its red curve, the equations window none; both show white.
for id in "$g" "$w"; do
  settled "$id"
  for bounds in "151 255 0 59 0 59" "255 255 255 255 255 255" "0 10 200 255 0 10"; do
    agree "the colours $bounds in $id" watcher_shows tools_shows "$id" $bounds
  done
done

# Pictures: a window's and the screen's hold the pixels that xwd takes (with the keyboard in the
# graph window, where no caret blinks), whether few colours (a palette) or many.
focus "$g"
for id in "$g" "$p" root; do
  agree "the pixels of the picture of $id" watcher_pixels xwd_pixels "$id"
done

# A window shown again while its program is stopped holds what the screen held there before until
# the program paints it: no picture is taken of that; once the program goes on, the picture holds
# the window's own pixels.
kill -STOP "$tpid"
xdotool windowunmap --sync "$p" windowmap --sync "$p"
! x_query settled 1 "$p" "$work/stale.png" || fail "a picture was taken of a window not painted"
kill -CONT "$tpid"
agree "the pixels of the picture of $p shown again" watcher_pixels xwd_pixels "$p"

# Pixels: the same checksum while nothing changes (in the graph window: the equations window's
# caret blinks); a new one, as xwd's, once text is typed.
settled "$g"
[ "$(snap "$g")" = "$(snap "$g")" ] || fail "the checksum of an unchanged window changes"
before=$(snap "$w") xwd_before=$(checksum "$w")
keys "$w" ctrl+End Return
type_in "$w" "x = (("
changed "$w" "$before"
[ "$(checksum "$w")" != "$xwd_before" ] || fail "xwd sees no change where the watcher does"

# A message: the compile error, shown and made, belonging to the equations window (which belongs
# to none).
keys "$w" ctrl+k
alert -v a
agree "the message" shown_alerts tools_alerts
agree "the messages made" made_alerts tools_alerts made
agree "the owner of the message" owner_of tools_owner "$a"
agree "the owner of the equations window" owner_of tools_owner "$w"
for property in _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_ALLOWED_ACTIONS; do
  agree "the $property of the message" watcher_atoms tools_atoms "$a" "$property"
done
answer Escape
agree "the message once answered" shown_alerts tools_alerts
agree "the messages made once answered" made_alerts tools_alerts made

# Windows mostly black in a picture of the screen: the parameters window blacked out, no other.
xwd -root -silent | xwdtopnm 2>/dev/null >"$work/screen.ppm"
read -r x y pw ph <<<"$(place "$p")"
ppmmake black "$pw" "$ph" | pnmpaste - "$x" "$y" "$work/screen.ppm" >"$work/blacked.ppm"
black=$(black_windows "$work/blacked.ppm")
[[ "$black" = *'"Lotka-Volterra.tvm - Parameters"'* ]] || fail "the blacked-out window is not found: $black"
agree "the black windows" black_windows tools_black "$work/blacked.ppm"

# ---- Input

# The keys, text and clicks that the watcher sends reach a window as xdotool's do: xev's window
# prints the events it gets (their times and serial numbers aside), once for each.
xev -geometry 320x200+60+60 -event keyboard -event button >>"$work/xev.out" 2>&1 &
xev_pid=$!
window -v x "Event Tester"
# Until xev has printed the press and the release of F12, which ends each round.
ended_round() { [ "$(grep -c 'keysym 0xffc9, F12' "$work/xev.out")" -ge 2 ]; }
# The events of a round: keys and buttons (not the state of the keyboard that comes with the
# pointer or the keyboard entering), without their times and serial numbers.
events() {
  awk '/^[A-Z][A-Za-z]* event/ {keep = /^(Key|Button)(Press|Release) /} keep' "$work/xev.out" |
    sed -E 's/serial [0-9]+, //; s/time [0-9]+, //'
}
text='x = ((2*pi) - #level_txt(TIME)^2 / 0.4, {a}; y: [b] <c> "q" '\''r'\'' ~!@$%&|?`\+'
round() {
  local by=$1
  : >"$work/xev.out"
  focus "$x"
  pointer_to "$x" 5 5
  if [ "$by" = watcher ]; then
    keys "$x" ctrl+a shift+Tab Return Escape alt+e ctrl+shift+s End shift+Home ctrl+period Down F5 A parenleft
    type_text "$text"
    pointer_to "$x" 40 60
    mouse_click 2
    key_down shift
    mouse_click
    key_up shift
    pointer_to "$x" 80 90
    mouse_down
    pointer_to "$x" 120 100
    mouse_up
  else
    xdotool key ctrl+a shift+Tab Return Escape alt+e ctrl+shift+s End shift+Home ctrl+period Down F5 A parenleft
    xdotool type --delay 20 "$text"
    xdotool mousemove --window "$x" 40 60 click --repeat 2 --delay 80 1
    xdotool keydown shift click --delay 80 1 keyup shift
    xdotool mousemove --window "$x" 80 90 mousedown 1 mousemove --window "$x" 120 100 mouseup 1
  fi
  # A window manager holds a click on a window until it has seen it (openbox grabs the button to
  # bring the window forward), while the keys pass at once: F12 waits for the drag's release, the
  # only event yet at (120, 100).
  wait_file "$work/xev.out" '(120,100)'
  key F12
  wait_for 30 ended_round || fail "xev did not get the events sent by $by"
  events >"$work/$by.events"
}
round watcher
round xdotool
diff "$work/xdotool.events" "$work/watcher.events" >&2 ||
  fail "the events sent by the watcher differ from xdotool's (above, < xdotool, > the watcher)"
# A click that the window manager holds back (stopped, here, once its grab of the button has taken
# the press) is answered only once it has let it go: keys sent after the answer come after it.
if [ -n "$wm" ]; then
  focus "$x"
  pointer_to "$x" 40 60
  kill -STOP "$wmpid"
  (
    nap 0.3
    : >"$work/let-go"
    kill -CONT "$wmpid"
  ) &
  mouse_click
  [ -e "$work/let-go" ] || fail "a click that the window manager held back was answered at once"
  wait $!
fi
kill "$xev_pid"

# ---- Files

# A line matching a pattern, byte by byte as grep reads: the last line without its end, a NUL
# within a line, bytes above 127, grep's own operators of basic patterns.
printf 'alpha\nbeta 1\\n\x00gamma\n\xe9t\xe9\ndelta' >"$work/lines"
for re in '' alpha '^beta' 'a$' 'be\+ta' 'x\|delta' '1\\n' 'gamma' '^gamma' '[0-9]' 'ALPHA' \
  "$(printf '\xe9t')" '^t' 'delta$' 'a\{2\}' 'zeta'; do
  LC_ALL=C grep -aq -- "${re:-.}" "$work/lines" && grep=yes || grep=no
  has_line "$work/lines" "$re" && watcher=yes || watcher=no
  [ "$watcher" = "$grep" ] || fail "a line of the file matching \"$re\": the watcher says $watcher, grep $grep"
done
: >"$work/empty"
! has_line "$work/empty" "" || fail "an empty file counts as written"
! has_line "$work/none" "" || fail "a missing file counts as written"
(cd "$work" && has_line lines '^delta$') || fail "a relative path is not read from the working folder"
echo "1 passed, 0 failed"
