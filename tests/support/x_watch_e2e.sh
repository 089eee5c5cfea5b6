#!/usr/bin/env bash
# The watcher's answers (x_watch.cpp, through the helpers of x_session.sh) against those of the
# tools it stands in for, under a private X server without a window manager or under openbox
# (E2E_WM=openbox), with the program's windows, a menu and a message on the screen: the windows a
# title pattern finds and their order are those of xdotool's search; places, frames and titles
# those of xwininfo and xdotool; the open menus, the message and the window with the keyboard
# those that xdotool, xwininfo and xprop name; a window's checksum changes with its pixels as xwd's
# does; the windows mostly black in a picture of the screen are those that netpbm's tools find;
# a file has a line matching a pattern when grep says so.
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
    [ -n "$parent" ] && [ $((parent)) -ne $((root)) ]; do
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
tools_alert() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$tpid" --name '^Tolvane$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG &&
      { echo "$id"; return 0; }
  done
  return 0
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
w=$(window "Lotka-Volterra.tvm - Equations")
keys "$w" ctrl+shift+p
p=$(window "Lotka-Volterra.tvm - Parameters")
keys "$p" ctrl+r
g=$(window "Lotka-Volterra.tvm - Run 1: prey, predator vs. TIME")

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
done

# A menu and its submenu, then none.
open_menu "$w" m
agree "the open menu" open_menus tools_menus
xdotool key i
menu_shown 2
agree "the open menus" open_menus tools_menus
xdotool key Escape Escape
menus_closed
agree "the open menus once closed" open_menus tools_menus

# Pixels: the same checksum while nothing changes (in the graph window: the equations window's
# caret blinks); a new one, as xwd's, once text is typed.
settled "$g"
[ "$(snap "$g")" = "$(snap "$g")" ] || fail "the checksum of an unchanged window changes"
before=$(snap "$w") xwd_before=$(checksum "$w")
keys "$w" ctrl+End Return
type_in "$w" "x = (("
changed "$w" "$before"
[ "$(checksum "$w")" != "$xwd_before" ] || fail "xwd sees no change where the watcher does"

# A message: the compile error.
keys "$w" ctrl+k
alert >/dev/null
agree "the message" shown_alert tools_alert
answer Escape
agree "the message once answered" shown_alert tools_alert

# Windows mostly black in a picture of the screen: the parameters window blacked out, no other.
xwd -root -silent | xwdtopnm 2>/dev/null >"$work/screen.ppm"
read -r x y pw ph <<<"$(place "$p")"
ppmmake black "$pw" "$ph" | pnmpaste - "$x" "$y" "$work/screen.ppm" >"$work/blacked.ppm"
black=$(black_windows "$work/blacked.ppm")
[[ "$black" = *'"Lotka-Volterra.tvm - Parameters"'* ]] || fail "the blacked-out window is not found: $black"
agree "the black windows" black_windows tools_black "$work/blacked.ppm"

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
