#!/usr/bin/env bash
# Installs what is needed, builds Tolvane and starts it on an example model (the first argument
# names one of the Examples folder; Lotka-Volterra by default).
#
# With a display the program simply starts. Without one it runs under a private X server, is
# driven with real X events to compile the model through its menus and run it with the Run key,
# and screenshots of its equations window and of the graph window of the run are saved; the
# script prints the PNGs' paths and ends the program and the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target tolvane example_models >/dev/null
name=${1:-Lotka-Volterra}
model="$PWD/build/release/share/tolvane/Examples/$name.tvm"
[ -f "$model" ] || { echo "no example named \"$name\"" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ]; then
  exec build/release/app/tolvane "$model"
fi

work=$(mktemp -d /tmp/tolvane_run.XXXXXX)
xpid="" tpid=""
cleanup() {
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work/display" "$work/config" "$work/cache"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=xcb
build/release/app/tolvane "$model" >"$work/tolvane.log" 2>&1 &
tpid=$!
w=$(timeout 20 xdotool search --sync --name "^$name.tvm - Equations\$" | head -1)
sleep 0.5
# Model > Compile: a click on the menu bar's first title, two menus to the right, the first item.
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove $((X + 15)) $((Y + 10)) click 1
sleep 0.4
xdotool key Right Right
sleep 0.2
xdotool key Return
sleep 1
png="$work/$name.png"
xwd -id "$w" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$png"
echo "$png"
# Model > Run by its key; the graph window of the run comes to the front.
xdotool key ctrl+r
g=$(timeout 20 xdotool search --sync --name "^$name.tvm - Run 1: " | head -1)
sleep 1
graph="$work/$name graph.png"
xwd -id "$g" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$graph"
echo "$graph"
