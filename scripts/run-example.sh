#!/usr/bin/env bash
# Installs what is needed, builds Tolvane and starts it on an example model (the first argument
# names one of the Examples folder; Lotka-Volterra by default).
#
# With a display the program simply starts. Without one it runs under a private X server, is
# driven with real X events to compile the model through its menus and run it with the Run key,
# and screenshots of its equations window and of the graph window of the run are saved in a new
# folder in $TMPDIR (or /tmp); the script prints the PNGs' paths and ends the program and the
# server. The steps it takes there are logged in that folder, named if one fails.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-Lotka-Volterra}
[ -f "examples/Examples/$name.txt" ] || {
  echo "no example named \"$name\"; the examples are:" >&2
  (cd examples/Examples && ls -- *.txt | sed 's/\.txt$//; s/^/  /') >&2
  exit 1
}
scripts/install-deps.sh
echo "Building Tolvane in build/release (a first build takes about 3 minutes on 8 cores, half" \
  "an hour on 2 busy ones)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The program and its example models; without a display also the watcher of the private X server
# that drives it.
targets=(tolvane example_models)
[ -n "${DISPLAY:-}" ] || targets+=(x_watch)
cmake --build build/release -j "$(nproc)" --target "${targets[@]}"
model="$PWD/build/release/share/tolvane/Examples/$name.tvm"

if [ -n "${DISPLAY:-}" ]; then
  exec build/release/program/tolvane "$model"
fi

# The private X server, the program's environment and the window helpers of the end-to-end tests.
out=$(mktemp -d -t tolvane_run.XXXXXX)
share="$PWD/build/release/share/tolvane"
tolvane="$PWD/build/release/program/tolvane"
steps_log=$out/steps.log
. tests/support/x_session.sh
start "$model"
w=$(window "$name.tvm - Equations")
# Model > Compile, chosen by its letters.
menu "$w" m c
shot "$w" "$name"
echo "$out/$name.png"
# Model > Run by its key; the graph window of the run comes to the front.
keys "$w" ctrl+r
g=$(wait_window "^$name.tvm - Run 1: " 20 --onlyvisible)
shot "$g" "$name graph"
echo "$out/$name graph.png"
