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

# The id of the window with exactly this title, waiting up to $2 seconds (20 by default); the
# script's own `fail` when none comes.
window() {
  local id
  id=$(timeout "${2:-20}" xdotool search --sync --name "^$1\$" | head -1) || fail "no window \"$1\""
  echo "$id"
}
# A picture of window $1 as $out/$2.png.
shot() { xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$2.png"; }
