# Sourced after x_session.sh by end-to-end scripts that run both without a window manager and under
# openbox: set `wm` to "none" or "openbox" first. Starts that window manager on the private server;
# a failure also leaves a picture of the whole screen. Then: waiting for conditions, where windows
# are on the screen with their frames, and the keyboard focus.

# Waits up to $1 seconds until the command given by the other arguments succeeds; fails otherwise.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# True once a window manager manages the screen: it names its check window on the root window.
wm_running() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME >/dev/null 2>&1
}

# Starts openbox on the private server and waits until it manages windows. It ends with the server.
start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  wait_until 20 wm_running || fail "openbox did not start"
}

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

# A picture of the whole screen as $out/$1.png.
root_shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png"; }

# True when window $1 shows something other than black (its content has been painted).
painted() {
  xwd -id "$1" -silent 2>/dev/null | xwdtopnm 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(maxsplit=4)
sys.exit(0 if len(parts) == 5 and max(parts[4]) > 64 else 1)'
}

fail() {
  echo "FAIL ($wm): $*" >&2
  root_shot "failure-$wm" 2>/dev/null || true
  exit 1
}
case "$wm" in
  none) ;;
  openbox) start_wm ;;
  *) fail "no window manager \"$wm\" to run under" ;;
esac
