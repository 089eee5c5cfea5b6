# Sourced by the end-to-end scripts: a private X server for one script, and the program's
# environment pointed into a private folder.
#
# Before sourcing, set `out` (the folder for screenshots), `share` (the program's share folder) and,
# if wanted, `keep` (file patterns in the private folder that are copied to $out on exit when the
# environment has KEEP set, for looking into a failure). After it: $work (the private folder,
# removed on exit), DISPLAY, and $tpid, which a script sets to the program's process so that the
# program is ended on exit with the server. With E2E_WM=openbox in the environment the server runs
# that window manager too ($wm names it; empty without one), and the pictures go to the subfolder
# of $out named after it.
#
# A script never waits a fixed time: it waits for what it needs to see, and chooses menu items by
# their letters, never by where they are.
#
#   Choosing:  menu W M I...    Alt+M in window W, then the letters of the item (and of the items
#                               of its submenus): `menu $w m b` is Model > Batch Runs...
#              open_menu W M    opens menu M (its letter) and waits for it; `pick I...` then
#                               chooses in it (for a picture of the open menu in between)
#              keys W K...      key presses (xdotool names: ctrl+r) to window W once it has the focus
#              type_in W TEXT   types into window W once it has the focus
#              click W X Y [N]  N clicks at (X, Y) of window W, once it is in front (click_content
#                               W X Y H [N]: of its content, H high, below the menu bar)
#              drag W X1 Y1 X2 Y2  a drag in window W, waiting until the window shows it
#   Waiting:   window TITLE [S]      the id of the window of exactly this title (S seconds, 20)
#              alert [S]             the id of the program's message or question (titled Tolvane);
#                                    alerts_gone [S] until none is shown
#              wait_window RE S [..] the id of the first window whose title matches the pattern
#              gone TITLE [S]        until no window has this title; gone_id ID [S] for one window
#              focus W               until window W is in front and has the keyboard
#              menu_shown [N]        until N menus (or lists of a pop-up) are open, 1 by default;
#                                    menus_closed until none is
#              wait_file F [RE] [S]  until file F exists, is not empty and has a line matching RE
#                                    (has_line F RE tests it once)
#              wait_log RE [S]       until the program's output matches RE
#              snap W                a checksum of window W's pixels; changed W SUM [S] waits
#                                    until they differ from SUM, settled W until they stop changing
#              wait_for S CMD...     until CMD succeeds (S seconds)
#   Pictures:  shot W NAME (window W, once settled), screen NAME (the whole screen)
#   Program:   start ARGS, quit, program_ended, choose_file PATH [TITLE], save_as PATH
[ -n "${E2E_WM:-}" ] && out=$out/$E2E_WM
mkdir -p "$out"
work=$(mktemp -d /tmp/tolvane_e2e.XXXXXX)
xpid="" tpid="" wmpid="" wm=""
x_session_end() {
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null || true
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then
    local pattern
    for pattern in ${keep:-}; do cp "$work"/$pattern "$out"/ 2>/dev/null || true; done
  fi
  rm -rf "$work"
}
trap x_session_end EXIT

# Ends the script as failed with this message and a picture of the screen ($out/failed.png); a
# script may define its own.
fail() {
  echo "FAIL: $*" >&2
  xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/failed.png" 2>/dev/null || true
  exit 1
}

# Waits up to $1 seconds until the command that follows succeeds; false when it never does.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
wait_for 30 test -s "$work/display" || fail "the X server did not start"
export DISPLAY=":$(head -1 "$work/display")"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=xcb
export TOLVANE_SHARE_DIR="$share" LC_ALL=C.UTF-8
if [ -n "${E2E_WM:-}" ]; then
  wm=$E2E_WM
  "$wm" >"$work/wm.log" 2>&1 &
  wmpid=$!
  # A window manager that runs says so on the root window.
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  wait_for 30 wm_running || fail "the window manager $wm did not start: $(tail -5 "$work/wm.log")"
fi

# ---- Windows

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
# The id of the shown window with exactly this title, waiting up to $2 seconds (20 by default).
window() { wait_window "^$1\$" "${2:-20}" --onlyvisible; }
# The id of the program's shown message or question (a dialog titled "Tolvane", unlike the program
# window of that name), waiting up to $1 seconds (20 by default).
shown_alert() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$tpid" --name '^Tolvane$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG &&
      { echo "$id"; return 0; }
  done
  return 1
}
alert() {
  wait_for "${1:-20}" shown_alert >/dev/null || fail "no message came"
  shown_alert
}
# Waits up to $1 seconds (20 by default) until no message or question of the program is shown.
no_alert() { ! shown_alert >/dev/null; }
alerts_gone() { wait_for "${1:-20}" no_alert || fail "a message stays on the screen"; }
# Waits until no shown window has this title, up to $2 seconds (20 by default).
no_window() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
gone() { wait_for "${2:-20}" no_window "$1" || fail "\"$1\" stays open"; }
# Waits until window $1 is closed or hidden, up to $2 seconds (20 by default).
not_shown() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
gone_id() { wait_for "${2:-20}" not_shown "$1" || fail "window $1 stays open"; }
# Brings window $1 to the front and gives it the keyboard (through the window manager when there
# is one), and waits until the X server says it has the focus.
focus() {
  local id=$1 deadline=$((SECONDS + 20))
  while [ "$(xdotool getwindowfocus 2>/dev/null)" != "$id" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "window $id does not take the focus"
    if [ -n "$wm" ]; then
      xdotool windowactivate "$id" 2>/dev/null || true
    else
      xdotool windowraise "$id" windowfocus "$id" 2>/dev/null || true
    fi
    sleep 0.05
  done
}
# Key presses (xdotool's names: ctrl+r, Return) to window $1 once it has the focus.
keys() {
  focus "$1"
  shift
  xdotool key "$@"
}
# Types text into window $1 once it has the focus (paced as a person types).
type_in() {
  focus "$1"
  xdotool type --delay 20 "$2"
}
# Clicks $4 times (once by default) at ($2, $3) of window $1, once it is in front. Points are
# always given in the window (xdotool's own position of a window managed by a window manager is off
# by its frame); `size W` sets WIDTH and HEIGHT of window W.
click() {
  focus "$1"
  xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" --delay 80 1
}
size() { eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"; }
# Clicks $5 times (once by default) at ($2, $3) of the content of window $1, whose content is $4
# high: a document window's content lies below its menu bar, a dialog's is the whole window.
click_content() {
  size "$1"
  click "$1" "$2" $((HEIGHT - $4 + $3)) "${5:-1}"
}
# Where window $1 is on the screen: "x y width height" of its content, the X server's own numbers.
place() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}
# Drags with the mouse in window $1 from ($2, $3) to ($4, $5) in six steps (paced as a hand moves)
# and waits until the window shows the change.
drag() {
  local id=$1 before step
  focus "$id"
  before=$(snap "$id")
  xdotool mousemove --window "$id" "$2" "$3" mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove --window "$id" $(($2 + step * ($4 - $2) / 6)) $(($3 + step * ($5 - $3) / 6)) \
      sleep 0.05
  done
  xdotool mouseup 1
  changed "$id" "$before"
}

# ---- Menus

# The ids of the menus (and of the lists of pop-up menus) that are open: the program's shown
# windows that the window manager leaves alone (the toolkit does not always name their type).
open_menus() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$tpid" --name '.*' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$id"
  done
  return 0
}
# Waits until $1 menus (1 by default) are open: a submenu counts as one more.
menus_open() { [ "$(open_menus | wc -l)" -ge "$1" ]; }
menu_shown() { wait_for 20 menus_open "${1:-1}" || fail "no menu opened"; }
# Waits until no menu is open: the item chosen has been taken.
no_menu() { [ -z "$(open_menus)" ]; }
menus_closed() { wait_for 20 no_menu || fail "a menu stays open"; }
# Opens a menu of window $1 with Alt and its letter $2 and waits until it shows. A number instead
# of a letter counts menus from the left (0 is File).
open_menu() {
  local letter=${2:-f} bar=(f e m g w h)
  [[ "$letter" =~ ^[0-9]$ ]] && letter=${bar[$letter]}
  menus_closed
  keys "$1" "alt+$letter"
  menu_shown
}
# Chooses in the open menu by the items' letters: each letter but the last opens a submenu.
pick() {
  local n=1 letter
  for letter in "$@"; do
    n=$((n + 1))
    xdotool key "$letter"
    [ $# -ge $n ] && menu_shown "$n"
  done
  menus_closed
}
# Chooses a menu item of window $1 by letters: the menu's, then the item's (then those of the
# items of its submenus).
menu() {
  open_menu "$1" "$2"
  shift 2
  pick "$@"
}

# ---- Pixels, files, the program's output

# A checksum of the pixels of window $1.
snap() { xwd -id "$1" -silent 2>/dev/null | md5sum | cut -c1-32; }
# Waits up to $3 seconds (20 by default) until the pixels of window $1 differ from the checksum $2.
differs() { [ "$(snap "$1")" != "$2" ]; }
changed() { wait_for "${3:-20}" differs "$1" "$2" || fail "window $1 did not change"; }
# Waits until the pixels of window $1 stop changing: two pictures in a row are the same. A window
# that never rests (a running progress bar) is taken as it is after 10 s.
settled() {
  local last now deadline=$((SECONDS + 10))
  last=$(snap "$1")
  while [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.05
    now=$(snap "$1")
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}
# Waits up to $3 seconds (20 by default) until file $1 exists, is not empty and, when $2 is given,
# has a line that matches the pattern $2.
has_line() { [ -s "$1" ] && { [ -z "$2" ] || LC_ALL=C grep -aq -- "$2" "$1"; }; }
wait_file() {
  wait_for "${3:-20}" has_line "$1" "${2:-}" || fail "$1 was not written${2:+ with \"$2\"}"
}
# Waits up to $2 seconds (20 by default) until the program's output matches the pattern $1.
wait_log() { wait_file "$work/log" "$1" "${2:-20}"; }

# A picture of window $1 as $out/$2.png, once its pixels have settled.
shot() {
  settled "$1"
  xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$2.png"
}
# A picture of the whole screen as $out/$1.png.
screen() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png"; }

# ---- The program

# Starts the program ($tolvane) with these arguments, its output in $work/log.
start() {
  "$tolvane" "$@" >"$work/log" 2>&1 &
  tpid=$!
}
# Waits up to 30 s for the program to end once asked to quit; it must end without an error.
ended() { ! kill -0 "$1" 2>/dev/null; }
program_ended() {
  wait_for 30 ended "$tpid" || fail "the program did not quit"
  wait "$tpid" || fail "the program ended with an error"
  tpid=""
}
# The window of the program that has the focus, else its first shown window.
program_window() {
  local id
  id=$(xdotool getwindowfocus 2>/dev/null) || true
  if [ -n "$id" ] && [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$tpid" ]; then
    echo "$id"
    return 0
  fi
  xdotool search --onlyvisible --pid "$tpid" --name '.+' 2>/dev/null | head -1
}
# Quits with the key and waits for the program to end.
quit() {
  keys "$(program_window)" ctrl+q
  program_ended
}

# Types a path into the file chooser titled $2 (else the window that has the focus) once it has
# the keyboard, and confirms it.
choose_file() {
  local id
  if [ -n "${2:-}" ]; then id=$(window "$2"); else id=$(program_window); fi
  keys "$id" End shift+Home
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# Saves the model of the window that has the focus as the file $1 and waits for the file.
save_as() {
  keys "$(program_window)" ctrl+shift+s
  choose_file "$1" "Save Model As"
  wait_file "$1"
}
