# Sourced by the end-to-end scripts: a private X server for one script, and the program's
# environment pointed into a private folder.
#
# Before sourcing, set `out` (the folder for screenshots), `share` (the program's share folder) and,
# if wanted, `keep` (file patterns in the private folder that are copied to $out on exit when the
# environment has KEEP set, for looking into a failure) and `steps_log` (a file that takes the log
# of the script's steps in place of stderr, named on stderr if the script fails). After it: $work
# (the private folder, in $TMPDIR or /tmp, removed on exit), DISPLAY, and $tpid, which a script
# sets to the program's process so that the program is ended on exit with the server. With
# E2E_WM=openbox in the environment the server runs that window manager too ($wm names it, $wmpid
# is its process; both empty without one), and the pictures go to the subfolder of $out named
# after it. The program started with `start` logs every menu it opens to $work/menus (`menu_line`
# reads it).
#
# A script never waits a fixed time: it waits for what it needs to see, and chooses menu items by
# their letters, never by where they are. Every wait has a limit (30 s unless said otherwise), far
# above what it takes on a busy machine; the test's own time limit is above them all. Waiting costs
# next to nothing: the helpers ask one watcher of the X server (tests/support/x_watch.cpp, started
# here) that waits on the server's events and on inotify, and looks again with a back-off only
# where nothing can tell (pixels); `wait_for` backs off the same way, without a process for its
# pauses. The watcher sends the keys and the mouse's moves and clicks too, through the X server's
# XTEST extension as xdotool does, so that input costs no process either. The script's own
# commands are logged to stderr (or $steps_log) as they run, with the time since the start and
# their line, so that the output of a script that fails or runs out of time shows the last step it
# reached.
#
#   Choosing:  menu W M I...    Alt+M in window W, then the letters of the item (and of the items
#                               of its submenus): `menu $w m b` is Model > Batch Runs...
#              open_menu W M    opens menu M (its letter) and waits for it; `pick I...` then
#                               chooses in it (for a picture of the open menu in between)
#              click_menu W     opens the first menu of window W's menu bar (File) with a click on
#                               its title, as with the mouse, whichever window is in front; `pick`
#                               then chooses in it, `close_menu` closes it with Escape
#              keys W K...      key presses (xdotool's names: ctrl+r) to window W once it has the
#                               focus; key K... to the window that has it
#              type_in W TEXT   types into window W once it has the focus; type_text TEXT [MS] into
#                               the window that has it
#              click W X Y [N]  N clicks at (X, Y) of window W, once it is in front (click_content
#                               W X Y H [N]: of its content, H high, below the menu bar);
#                               click_there W X Y clicks window W where it stands, in front or not
#              drag W X1 Y1 X2 Y2 [K]  a drag in window W (with key K held: shift, alt), waiting
#                               until the window shows it
#              pointer_to W X Y, mouse_click [N], mouse_down, mouse_up: the pointer to (X, Y) of
#                               window W, the first button clicked, pressed, released there;
#                               key_down K, key_up K: key K pressed and held, released
#              answer K [S]     waits for the program's message or question, until it has the
#                               keyboard, answers it with key K and waits until it has gone
#              close_box W      asks to close window W as a click on its close box does: through
#                               the window manager when there is one, else as one asks the window
#   Waiting:   window TITLE [S]      the id of the shown window of exactly this title (window, alert,
#                                    wait_window and snap print their answer, or with -v VAR first
#                                    put it in the variable VAR, as printf -v does, without the
#                                    process that $(...) costs)
#              alert [S]             the id of the program's message or question (titled Tolvane);
#                                    alerts_gone [S] until none is shown; shown_alerts all shown,
#                                    at once; alert_made [S] until one is made, shown or not
#              wait_window RE S [--onlyvisible]  the id of the first (shown) window whose title
#                                    matches the pattern; shown_windows RE the ids of all shown
#                                    ones, at once; title W the title of window W
#              gone TITLE [S]        until no window has this title; gone_id ID [S] for one window
#              focus W               brings window W to the front with the keyboard and waits until
#                                    it has it; focused W [S] waits until the program gives it;
#                                    keyboard_window the window that has it
#              menu_shown [N]        until N menus (or lists of a pop-up) are open, 1 by default;
#                                    menus_closed until none is
#              wait_file F [RE] [S]  until file F exists, is not empty and has a line matching RE
#                                    (has_line F RE [S] without failing: at once by default)
#              snap W                a checksum of window W's pixels; changed W SUM [S] waits
#                                    until they differ from SUM, settled W until they stop changing;
#                                    shows_colour W R0 R1 G0 G1 B0 B1 until W has a pixel of a
#                                    colour within these bounds
#              wait_for S CMD...     until CMD succeeds (S seconds)
#   Places:    place W (x y width height of its content), frame_rect W (left top right bottom, the
#              window manager's frame included), size W (sets WIDTH and HEIGHT), centred_over W V
#              (W's centre is V's, to a pixel), owner_of W (the window W belongs to), pointer (x y
#              of the pointer and the window there, a frame under a window manager), pointer_over W
#              (the pointer is over window W, on top), on_screen W (`fail` unless window W and its
#              frame lie wholly on the screen)
#   Pictures:  shot W NAME (window W, once painted since it was shown and settled); screen NAME
#              (the whole screen, once every window of the program on it is painted and it has
#              stopped changing)
#   Program:   start ARGS, quit [K], program_ended, choose_file PATH [TITLE [NAME]], save_as PATH,
#              import_dataset PATH, menu_line WINDOW MENU (the items of that menu as last opened),
#              dont_save Q (answers the question about saving Q with Don't Save)
[ -n "${E2E_WM:-}" ] && out=$out/$E2E_WM
mkdir -p "$out"
work=$(mktemp -d -t tolvane_e2e.XXXXXX)
xpid="" tpid="" wmpid="" wm="" watchpid=""
x_session_end() {
  local status=$?
  [ "$status" -eq 0 ] || [ -z "${steps_log:-}" ] || echo "The steps taken are logged in $steps_log" >&2
  [ -n "$tpid" ] && kill -CONT "$tpid" 2>/dev/null && kill "$tpid" 2>/dev/null || true
  [ -n "$wmpid" ] && kill -CONT "$wmpid" 2>/dev/null && kill "$wmpid" 2>/dev/null || true
  [ -n "$watchpid" ] && kill "$watchpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then
    local pattern
    for pattern in ${keep:-}; do cp "$work"/$pattern "$out"/ 2>/dev/null || true; done
  fi
  rm -rf "$work"
}
trap x_session_end EXIT

# The whole screen as the PNG file $1.
grab_screen() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1"; }

# Ends the script as failed with this message and a picture of the screen ($out/failed.png); on
# standard error it also gives the titles of the windows shown and the end of the program's output
# and of the files that fail_logs names. A script may define its own.
fail() {
  echo "FAIL: $*" >&2
  [ -z "${x_failing:-}" ] || exit 1
  x_failing=1
  grab_screen "$out/failed.png" 2>/dev/null || true
  local ids id f
  if [ -n "${watchpid:-}" ] && x_query find 0 1 .; then
    ids=$x_answer
    for id in $ids; do x_query title "$id" && echo "  shown: \"$x_answer\"" >&2; done
  fi
  for f in "$work/log" ${fail_logs:-}; do
    [ -s "$f" ] || continue
    echo "--- the end of ${f##*/}:" >&2
    tail -n 30 "$f" >&2
  done
  exit 1
}

# Pauses $1 seconds without starting a process: a read that no one ever answers.
mkfifo "$work/nap" "$work/watch.in" "$work/watch.out"
exec {nap_fd}<>"$work/nap"
nap() { read -r -t "$1" -u "$nap_fd" _ || true; }

# Waits up to $1 seconds until the command that follows succeeds; false when it never does. It
# tries again after a pause that doubles from 5 ms up to a quarter of a second.
wait_for() {
  local deadline=$((SECONDS + $1)) pause=5 seconds
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    printf -v seconds '0.%03d' "$pause"
    nap "$seconds"
    pause=$((pause >= 125 ? 250 : 2 * pause))
  done
}

# The server must not reset when its last client leaves: the checks below come and go, and a
# client that connects while the server resets (the window manager, the program) fails to.
exec 3>"$work/display"
screen_w=1024 screen_h=768
Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
xpid=$!
# The server writes its display's number and a newline: a line read before it is whole could be
# the number cut short.
display_written() { [ -s "$work/display" ] && [ -z "$(tail -c 1 "$work/display")" ]; }
wait_for 30 display_written || fail "the X server did not start"
read -r x_display <"$work/display"
export DISPLAY=":$x_display"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=xcb
export TOLVANE_SHARE_DIR="$share" LC_ALL=C.UTF-8 TOLVANE_MENU_LOG="$work/menus"

# ---- The watcher

# The watcher is built in the tests tree of the build tree that holds the program (X_WATCH names
# another). It answers one question at a time, on a pair of pipes that every helper shares: a
# helper never runs in the background.
x_build=${tolvane%/*}
[[ "$x_build" = /* ]] || x_build=$PWD/$x_build
while [ -n "$x_build" ] && [ ! -e "$x_build/CMakeCache.txt" ]; do x_build=${x_build%/*}; done
x_watch=${X_WATCH:-$x_build/tests/support/x_watch}
[ -x "$x_watch" ] || fail "the watcher $x_watch is not built (its target is x_watch)"
"$x_watch" <"$work/watch.in" >"$work/watch.out" 2>"$work/watch.log" {nap_fd}<&- &
watchpid=$!
exec {watch_in}>"$work/watch.in" {watch_out}<"$work/watch.out"
# Asks the watcher the question "$@" (x_watch.cpp lists them) and leaves its answer in x_answer;
# true when it says yes.
x_asked=0 x_answer=""
x_query() {
  local IFS=$'\t' tag="$BASHPID.$((++x_asked))" rtag status
  printf '%s\t%s\n' "$tag" "$*" >&"$watch_in"
  while read -r -u "$watch_out" rtag status x_answer; do
    [ "$rtag" = "$tag" ] || continue
    x_answer=${x_answer//$'\x1e'/$'\n'}
    [ "$status" = ok ]
    return
  done
  fail "the watcher has ended: $(tail -3 "$work/watch.log")"
}
# The same, printing the answer (when there is one).
x_ask() {
  local status=0
  x_query "$@" || status=$?
  [ -z "$x_answer" ] || printf '%s\n' "$x_answer"
  return "$status"
}

if [ -n "${E2E_WM:-}" ]; then
  wm=$E2E_WM
  "$wm" >"$work/wm.log" 2>&1 {nap_fd}<&- {watch_in}>&- {watch_out}<&- &
  wmpid=$!
  x_query wm 30 || fail "the window manager $wm did not start: $(tail -5 "$work/wm.log")"
fi

# ---- Windows

# Leaves in x_answer the id of the first window whose title matches the pattern $1 (a shown one
# when $3 is 1), waiting up to $2 seconds; `fail` when none comes.
x_window() {
  x_query find "$2" "$3" "$1" || fail "no window \"$1\""
  x_answer=${x_answer%%$'\n'*}
}
# Prints x_answer, or with the options -v VAR (the first arguments of the helper that calls it,
# as printf -v takes them) sets the variable VAR to it: without the process that a command
# substitution costs.
x_give() {
  if [ "${1:-}" = -v ]; then printf -v "$2" '%s' "$x_answer"; else printf '%s\n' "$x_answer"; fi
}
# The id of the first window whose title matches the pattern $1, waiting up to $2 seconds; a shown
# one with a third argument --onlyvisible (as xdotool's search takes it); `fail` when none comes.
# With -v VAR first, the id goes into the variable VAR (x_give).
wait_window() {
  local x_to=()
  [ "$1" != -v ] || { x_to=(-v "$2") && shift 2; }
  case "${3:-}" in
    "" | --onlyvisible) x_window "$1" "$2" $(($# - 2)) ;;
    *) fail "wait_window: unknown option $3" ;;
  esac
  x_give "${x_to[@]}"
}
# The id of the shown window with exactly this title, waiting up to $2 seconds (-v VAR first: into
# the variable VAR).
window() {
  local x_to=()
  [ "$1" != -v ] || { x_to=(-v "$2") && shift 2; }
  x_window "^$1\$" "${2:-30}" 1
  x_give "${x_to[@]}"
}
# The ids of the shown windows whose titles match the pattern $1 (as `xdotool search --onlyvisible
# --name` finds them), one a line, without waiting; false when there is none.
shown_windows() { x_ask find 0 1 "$1"; }
# The title of window $1.
title() { x_ask title "$1"; }
# The id of the program's shown message or question (a dialog titled "Tolvane", unlike the program
# window of that name), waiting up to $1 seconds (-v VAR first: into the variable VAR);
# shown_alerts the ids of all that are shown, one a line (false when there is none); alert_made
# whether the program has made one, shown or not yet, waiting up to $1 seconds (none by default).
alert() {
  local x_to=()
  [ "${1:-}" != -v ] || { x_to=(-v "$2") && shift 2; }
  x_query alert "${1:-30}" "$tpid" || fail "no message came"
  x_answer=${x_answer%%$'\n'*}
  x_give "${x_to[@]}"
}
shown_alerts() { x_ask alert 0 "$tpid"; }
alert_made() { x_query alert "${1:-0}" "$tpid" 1; }
# Waits up to $1 seconds until no message or question of the program is shown.
alerts_gone() { x_query noalert "${1:-30}" "$tpid" || fail "a message stays on the screen"; }
# Whether no shown window has this title; gone waits until none has, up to $2 seconds.
no_window() { x_query none 0 "^$1\$"; }
gone() { x_query none "${2:-30}" "^$1\$" || fail "\"$1\" stays open"; }
# Waits until window $1 is closed or hidden, up to $2 seconds.
gone_id() { x_query hidden "${2:-30}" "$1" || fail "window $1 stays open"; }
# Whether window $1 has the keyboard; keyboard_window the window that has it.
has_focus() { x_query focus 0 "$1"; }
keyboard_window() { x_ask keyboard; }
# Waits up to $2 seconds until the program has given window $1 the keyboard.
focused() {
  x_query focus "${2:-30}" "$1" ||
    fail "\"$(title "$1")\" does not get the keyboard"
}
# Brings window $1 to the front and gives it the keyboard (through the window manager when there
# is one), asking again while it has not got it, and waits until the X server says it has the
# focus.
focus() { x_query activate 30 "$1" "${wm:+1}" || fail "window $1 does not take the focus"; }
# Key presses (xdotool's names: ctrl+r, Return) to window $1 once it has the focus.
keys() {
  focus "$1"
  shift
  key "$@"
}
# Types text into window $1 once it has the focus (paced as a person types).
type_in() {
  focus "$1"
  type_text "$2"
}
# Clicks $4 times (once by default) at ($2, $3) of window $1, once it is in front. Points are
# always given in the window (a window manager's frame around it left aside). click_there clicks
# window $1 where it stands, in front or not, as a user who brings it forward by the click.
click_there() {
  pointer_to "$1" "$2" "$3"
  mouse_click "${4:-1}"
}
click() {
  focus "$1"
  click_there "$@"
}
# Sets WIDTH and HEIGHT to the size of window $1.
size() {
  x_query place "$1" || return 0
  read -r _ _ WIDTH HEIGHT <<<"$x_answer"
}
# Clicks $5 times (once by default) at ($2, $3) of the content of window $1, whose content is $4
# high: a document window's content lies below its menu bar (a dialog's points go to click).
click_content() {
  size "$1"
  click "$1" "$2" $((HEIGHT - $4 + $3)) "${5:-1}"
}
# Where window $1 is on the screen: "x y width height" of its content, the X server's own numbers
# (as xwininfo gives them); nothing when there is no such window.
place() { x_ask place "$1" || true; }
# The window on the screen that holds window $1: the frame a window manager put it in (its
# ancestor just below the root window), or the window itself without one.
top_window() { x_ask top "$1"; }
# The rectangle window $1 takes on the screen, frame included, as "left top right bottom" (inside
# the X border that some window managers draw around their frames); x_frame leaves it in x_answer.
x_frame() {
  x_query top "$1" && x_query place "$x_answer" || return 1
  local r=($x_answer)
  x_answer="${r[0]} ${r[1]} $((r[0] + r[2])) $((r[1] + r[3]))"
}
frame_rect() { x_frame "$1" && echo "$x_answer"; }
# Fails unless window $1 and the frame a window manager put around it lie wholly on the screen.
on_screen() {
  x_frame "$1" || fail "no frame of window $1"
  local r=($x_answer)
  [ "${r[0]}" -ge 0 ] && [ "${r[1]}" -ge 0 ] && [ "${r[2]}" -le "$screen_w" ] &&
    [ "${r[3]}" -le "$screen_h" ] ||
    fail "\"$(title "$1")\" is not wholly on the screen: ${r[*]}"
}
# The centre of window $1, frame included, as "x y" in x_answer.
x_centre() {
  x_frame "$1" || return 1
  local r=($x_answer)
  x_answer="$(((r[0] + r[2]) / 2)) $(((r[1] + r[3]) / 2))"
}
# True when window $1 is centred over window $2 (to a pixel).
centred_over() {
  local a b
  x_centre "$1" && a=($x_answer) && x_centre "$2" && b=($x_answer) || return 1
  [ $(((a[0] - b[0]) ** 2)) -le 1 ] && [ $(((a[1] - b[1]) ** 2)) -le 1 ]
}
# The window that window $1 belongs to (its WM_TRANSIENT_FOR), in decimal; 0 for none.
owner_of() { x_ask owner "$1"; }
# "x y window": where the pointer is on the screen and the window there (the frame a window
# manager put it in, or the window itself); pointer_over W whether that is window W's.
pointer() { x_ask pointer; }
pointer_over() {
  x_query pointer
  local p=($x_answer)
  x_query top "$1" && [ "${p[2]}" = "$x_answer" ]
}
# Drags with the mouse in window $1 from ($2, $3) to ($4, $5) in six steps (paced as a hand moves)
# and waits until the window shows the change; with a key $6 (shift, alt) held from before the
# button goes down until after it comes up.
drag() {
  local id=$1 before step
  focus "$id"
  x_query snap "$id"
  before=$x_answer
  pointer_to "$id" "$2" "$3"
  [ -z "${6:-}" ] || key_down "$6"
  mouse_down
  for step in 1 2 3 4 5 6; do
    pointer_to "$id" $(($2 + step * ($4 - $2) / 6)) $(($3 + step * ($5 - $3) / 6))
    nap 0.05
  done
  mouse_up
  [ -z "${6:-}" ] || key_up "$6"
  changed "$id" "$before"
}
# Answers the program's message or question with the key $1 once the program has given it the
# keyboard, and waits until it has gone (up to $2 seconds each).
answer() {
  x_query alert "${2:-30}" "$tpid" || fail "no message came"
  focused "${x_answer%%$'\n'*}" "${2:-30}"
  key "$1"
  alerts_gone "${2:-30}"
}

# ---- Input: the watcher sends it through the X server, event by event as xdotool does

# Key presses (xdotool's names: ctrl+r, Return, shift+Tab) to the window that has the keyboard.
key() { x_query key 12 "$@" || fail "keys $*: $x_answer"; }
# Types the text $1 into the window that has the keyboard, paced as a person types: $2
# milliseconds a character, 10 by default.
type_text() { x_query type "${2:-10}" "$1" || fail "typing \"$1\": $x_answer"; }
# Puts the pointer at ($2, $3) of window $1.
pointer_to() { x_query mousemove "$1" "$2" "$3" || fail "no window $1 to point into"; }
# Clicks the first button $1 times (once by default) where the pointer is, 80 ms apart (and 80 ms
# after the last); presses and releases it.
mouse_click() { x_query click 1 "${1:-1}" 80; }
mouse_down() { x_query mousedown 1; }
mouse_up() { x_query mouseup 1; }
# Presses the key $1 (xdotool's names: shift, alt) and holds it; releases it.
key_down() { x_query keydown "$1" || fail "keydown $1: $x_answer"; }
key_up() { x_query keyup "$1" || fail "keyup $1: $x_answer"; }

# Asks to close window $1 as a click on its close box does: through the window manager (which
# answers only for a window it lets be closed) when there is one, else with the request a window
# manager would send it.
close_box() { x_query close "$1" "${wm:+1}"; }

# ---- Menus

# The ids of the menus (and of the lists of pop-up menus) that are open: the program's shown
# windows that the window manager leaves alone (the toolkit does not always name their type).
open_menus() { x_ask menus 0 "$tpid" 0 || true; }
# Waits until $1 menus (1 by default) are open: a submenu counts as one more.
menu_shown() { x_query menus 30 "$tpid" "${1:-1}" || fail "no menu opened"; }
# Waits until no menu is open: the item chosen has been taken.
menus_closed() { x_query menus 30 "$tpid" 0 || fail "a menu stays open"; }
# Opens a menu of window $1 with Alt and its letter $2 and waits until it shows. A number instead
# of a letter counts menus from the left (0 is File).
open_menu() {
  local letter=${2:-f} bar=(f e m g w h)
  [[ "$letter" =~ ^[0-9]$ ]] && letter=${bar[$letter]}
  menus_closed
  keys "$1" "alt+$letter"
  menu_shown
}
# Opens the first menu (File) of window $1's menu bar with a click on its title, at the bar's left
# end, and waits until it shows.
click_menu() {
  menus_closed
  click_there "$1" 15 10
  menu_shown
}
# Chooses in the open menu by the items' letters: each letter but the last opens a submenu.
pick() {
  local n=1 letter
  for letter in "$@"; do
    n=$((n + 1))
    key "$letter"
    [ $# -ge $n ] && menu_shown "$n"
  done
  menus_closed
}
# Closes the open menu with Escape and waits until it has gone (a click sent meanwhile would only
# close it).
close_menu() {
  key Escape
  menus_closed
}
# Chooses a menu item of window $1 by letters: the menu's, then the item's (then those of the
# items of its submenus).
menu() {
  open_menu "$1" "$2"
  shift 2
  pick "$@"
}
# The items of the menu titled $2 of the window titled $1 as it was last opened: a line of the
# program's menu log (written before the menu shows), the window's and the menu's titles, then
# the items, "+" enabled or "-" disabled before each text, tab-separated.
menu_line() {
  awk -F'\t' -v w="$1" -v m="$2" '$1 == w && $2 == m {line = $0} END {print line}' "$work/menus"
}

# ---- Pixels, files, the program's output

# A checksum of the pixels of window $1.
snap() {
  local x_to=()
  [ "$1" != -v ] || { x_to=(-v "$2") && shift 2; }
  x_query snap "$1"
  x_give "${x_to[@]}"
}
# Waits up to $3 seconds until the pixels of window $1 differ from the checksum $2.
changed() { x_query changed "${3:-30}" "$1" "$2" || fail "window $1 did not change"; }
# Waits up to 30 s until window $1 shows a pixel whose red, green and blue (0 to 255) lie within
# the bounds that follow (from $2 to $3, from $4 to $5, from $6 to $7); false when it does not.
shows_colour() { x_query shows 30 "$@"; }
# Waits until the program has painted window $1 since it was shown (up to 30 s; false when it has
# not) and its pixels stop changing: two pictures 50 ms apart are the same. A window that never
# rests (a running progress bar) is taken as it is after 10 s more.
settled() { x_query settled 30 "$1"; }
# Waits up to $3 seconds until file $1 exists, is not empty and, when $2 is given, has a line that
# matches the pattern $2 (as grep reads it, byte by byte): has_line says whether it came (looking
# once when no time is given), wait_file fails when it does not.
# (The watcher does not follow the script's working folder: a relative path is made whole.)
has_line() { x_query file "${3:-0}" "${1/#[!\/]*/$PWD/$1}" "${2:-}"; }
wait_file() {
  x_query file "${3:-30}" "${1/#[!\/]*/$PWD/$1}" "${2:-}" ||
    fail "$1 was not written${2:+ with \"$2\"}"
}

# A picture of window $1 as $out/$2.png, once the program has painted it since it was shown and its
# pixels have settled.
shot() { x_query settled 30 "$1" "$out/$2.png" || fail "no picture of window $1: $x_answer"; }
# The program's windows that are mostly black (half their pixels or more) in the picture of the
# screen $1 (a PPM file), one "title (size+x+y)" a line: the toolkit has not painted them.
black_windows() { x_ask black "$1" || true; }
# A picture of the whole screen as $out/$1.png, taken once no window of the program on it is
# mostly black (waiting up to $2 seconds) and two pictures 50 ms apart are the same (a screen that
# keeps changing, as during a run, is taken after 2 s); a window that stays black fails the
# script, naming it.
screen() {
  x_query screen "${2:-30}" "$out/$1.png" ||
    fail "a window stays black on the screen: ${x_answer//$'\n'/, }, see $1.png"
}

# ---- The program

# Starts the program ($tolvane) with these arguments, its output in $work/log.
start() {
  : >"$work/menus"
  "$tolvane" "$@" >"$work/log" 2>&1 {watch_in}>&- {watch_out}<&- {nap_fd}<&- &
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
program_window() { x_ask program "$tpid" || true; }
# Answers the question about saving $1 with Don't Save, the leftmost of its three buttons (96
# pixels wide and 10 apart, the row ending 16 pixels from the question's right edge, their middles
# 28 pixels above its bottom), and waits until it has gone.
dont_save() {
  size "$1"
  click "$1" $((WIDTH - 16 - 2 * 106 - 48)) $((HEIGHT - 28))
  gone_id "$1"
}
# Quits with the key and waits for the program to end; with a key $1, the question that comes
# first (to save a changed model, to let the runs go) is answered with it.
quit() {
  x_query program "$tpid" || true
  keys "$x_answer" ctrl+q
  [ -z "${1:-}" ] || answer "$1"
  program_ended
}

# Types a path into the file chooser titled $2 (else the window that has the focus) once it has
# the keyboard, and confirms it; with a name $3, a picture of the screen with the path typed is
# taken first.
choose_file() {
  if [ -n "${2:-}" ]; then x_window "^$2\$" 30 1; else x_query program "$tpid" || true; fi
  keys "$x_answer" End shift+Home
  type_text "$1"
  [ -z "${3:-}" ] || screen "$3"
  key Return
}
# Prints window $1 to the PDF file $2 (File > Print by its key, the file typed into the print
# dialog) and waits until poppler reads the whole file; `pages` is then its number of pages. With a
# resolution $3 (dots an inch), its first page is rendered as $out/<file's name>-page.png.
pdf_read() { pdf_info=$(pdfinfo "$1" 2>/dev/null); }
print_to_pdf() {
  local pdf_info
  keys "$1" ctrl+p
  choose_file "$2" "Print to PDF"
  wait_file "$2" '^%%EOF'
  wait_for 30 pdf_read "$2" || fail "no PDF was written to $2"
  pages=""
  [[ "$pdf_info" =~ (^|$'\n')Pages:\ +([0-9]+) ]] && pages=${BASH_REMATCH[2]}
  if [ -n "${3:-}" ]; then
    local name=${2##*/}
    pdftoppm -r "$3" -png -singlefile "$2" "$out/${name%.pdf}-page"
  fi
}
# Saves the model of the window that has the focus as the file $1 and waits for the file.
save_as() {
  x_query program "$tpid" || true
  keys "$x_answer" ctrl+shift+s
  choose_file "$1" "Save Model As"
  wait_file "$1"
}
# Imports the text file $1 once the program asks for a dataset: the file chooser titled "Import
# Dataset" takes its path, then the import dialog of the same title takes it with Return.
import_dataset() {
  local chooser dialog
  window -v chooser "Import Dataset"
  choose_file "$1" "Import Dataset"
  gone_id "$chooser"
  window -v dialog "Import Dataset"
  keys "$dialog" Return
  gone "Import Dataset"
}

# ---- The script's steps

# Each command of the script itself (not those of these helpers) goes to stderr (or $steps_log)
# before it runs.
# (The trap on exit repeats the last command as if at line 1.)
log_t0=${EPOCHREALTIME//[!0-9]/} log_last=""
log_step() {
  local t=$((${EPOCHREALTIME//[!0-9]/} - log_t0)) command=${2//$'\n'/ }
  [ "$1:$command" != "1:$log_last" ] || return 0
  log_last=$command
  printf '[%d.%03d s] line %s: %.200s\n' $((t / 1000000)) $((t / 1000 % 1000)) "$1" "$command" \
    >>"${steps_log:-/dev/stderr}"
}
trap 'log_step "$LINENO" "$BASH_COMMAND"' DEBUG
