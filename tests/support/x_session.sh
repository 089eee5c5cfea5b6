# Sourced by the end-to-end scripts: a private X server for one script, and the program's
# environment pointed into a private folder.
#
# Before sourcing, set `out` (the folder for screenshots), `share` (the program's share folder) and,
# if wanted, `keep` (file patterns in the private folder that are copied to $out on exit when the
# environment has KEEP set, for looking into a failure). After it: $work (the private folder,
# removed on exit), DISPLAY, and $tpid, which a script sets to the program's process so that the
# program is ended on exit with the server.
mkdir -p "$out"
work=$(mktemp -d /tmp/tolvane_e2e.XXXXXX)
xpid="" tpid=""
x_session_end() {
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then
    local pattern
    for pattern in ${keep:-}; do cp "$work"/$pattern "$out"/ 2>/dev/null || true; done
  fi
  rm -rf "$work"
}
trap x_session_end EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=xcb
export TOLVANE_SHARE_DIR="$share" LC_ALL=C.UTF-8

# Ends the script as failed with this message; a script may define its own (taking a picture, say).
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# The id of the first window whose title matches the pattern $1, waiting up to $2 seconds; further
# arguments are more options of `xdotool search` (--onlyvisible, say); `fail` when none comes.
# A search that ends early is started again: it dies with an X error when some other window closes
# while it reads the window list (a progress dialog of a short run, say).
wait_window() {
  local pattern=$1 deadline=$((SECONDS + $2)) left id
  shift 2
  while left=$((deadline - SECONDS)) && [ "$left" -gt 0 ]; do
    id=$(timeout "$left" xdotool search --sync "$@" --name "$pattern" 2>/dev/null | head -1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
  done
  fail "no window \"$pattern\""
}
# The id of the window with exactly this title, waiting up to $2 seconds (20 by default).
window() { wait_window "^$1\$" "${2:-20}"; }
# A picture of window $1 as $out/$2.png.
shot() { xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$2.png"; }
# Opens the first menu (File) of window $1 with a click on its title, waits until its popup shows
# (menu_shown), then moves $2 menus to the right with the arrow key, which
# highlights the first enabled item of each. Keys sent after it reach the open menu in order.
open_menu() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + 15)) $((Y + 10)) click 1
  menu_shown
  for _ in $(seq "${2:-0}"); do xdotool key Right; sleep 0.1; done
}
# Waits until a menu's popup shows: a visible window that the toolkit names "tolvane".
menu_shown() {
  local id
  for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
      if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = tolvane ]; then
        sleep 0.2
        return 0
      fi
    done
    sleep 0.1
  done
  fail "no menu opened"
}
# Waits until no window has this title, up to $2 seconds (5 by default).
gone() {
  for _ in $(seq $((${2:-5} * 10))); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "\"$1\" stays open"
}

# Starts the program ($tolvane) with these arguments, its output in $work/log.
start() {
  "$tolvane" "$@" >"$work/log" 2>&1 &
  tpid=$!
}
# Waits up to 10 s for the program to end once asked to quit; it must end without an error.
program_ended() {
  for _ in $(seq 100); do kill -0 "$tpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$tpid" 2>/dev/null && fail "the program did not quit"
  wait "$tpid" || fail "the program ended with an error"
  tpid=""
}
# Quits with the key and waits for the program to end.
quit() {
  xdotool key ctrl+q
  program_ended
}

# Types a path into the front file chooser and confirms it.
choose_file() {
  sleep 0.5
  xdotool key End shift+Home
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# Saves the front model as the file $1 and waits for the file.
save_as() {
  xdotool key ctrl+shift+s
  window "Save Model As" >/dev/null
  choose_file "$1"
  for _ in $(seq 50); do [ -f "$1" ] && break; sleep 0.1; done
  [ -f "$1" ] || fail "Save As did not write $1"
}
