#!/usr/bin/env bash
# A batch of separate long runs end to end under a private X server, without a window manager or
# under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through XTEST):
# as each run ends, the graph window's title counts the runs made so far and the strip above its
# graph names the run just made, as painted on the screen: the strip's pixels change with every
# run, while the batch goes on and at its end. Pictures of the whole screen after a run in the
# middle and at the end go to the output folder (its subfolder "openbox" under that window
# manager).
#
#   batch_strip_e2e.sh <tolvane> <share folder> <output folder> <tolvane_make_model>
set -euo pipefail
tolvane=$1 share=$2 make_model=$4
out=$3
keep="*.tvm log"
. "$(dirname "$0")/../../support/x_session.sh"
. "$(dirname "$0")/graph_window.sh"
. "$(dirname "$0")/steps.sh"

# Runs of some seconds each: 1.5e8 Euler steps, a row every 1e5 of them.
printf 'METHOD Euler\rSTARTTIME = 0\rSTOPTIME = 150\rDT = 1e-6\rDTOUT = 0.1\rk = 1\r\rd/dt(x) = -k*x/100\rINIT x = 1\r' \
  >"$work/long.txt"
"$make_model" "$work/long.txt" "$work/long.tvm"

# Waits for the graph window titled "long.tvm - $1: x vs. TIME", takes its picture as $2.png and
# sets `strip` to a checksum of the strip's pixels in it: the right half of the row of the graph
# buttons (the buttons stop short of it, the graph starts below it).
strip_after() {
  window -v G "long.tvm - $1: x vs. TIME" 60
  shot "$G" "$2"
  graph_geometry
  strip=$(pngtopnm "$out/$2.png" | pamcut -left $((CW / 2)) -top "$CY" -width $((CW / 2 - 2)) -height 20 |
    md5sum)
}
# Fails unless the batch is still running (its progress dialog is shown): a picture taken while it
# runs shows the runs drawn one by one, not the whole graph drawn at its end.
still_running() {
  [ -n "$(shown_windows '^Running$')" ] || fail "the batch ended before its picture: its runs are too short"
}

start "$work/long.tvm"
window -v E "long.tvm - Equations"

# Model > Batch Runs...: four separate runs over k from 1 to 2 (separate runs are the mode of a new
# model).
menu "$E" m b
window -v b "Batch Runs"
fill_batch_series "$b" k 4 1 2
keys "$b" Return

# Each run as it ends: the title counts it and the strip changes.
strip_after "Run 1" run-1
still_running
previous=$strip
for runs in 1-2 1-3; do
  strip_after "Runs $runs" "runs-$runs"
  still_running
  [ "$strip" != "$previous" ] || fail "after runs $runs the strip still names the run before"
  previous=$strip
  [ "$runs" = 1-3 ] || screen batch-middle
done
# The end: the progress dialog goes and the whole graph is drawn, its strip naming the last run.
gone Running 60
strip_after "Runs 1-4" runs-1-4
[ "$strip" != "$previous" ] || fail "at the end the strip still names the run before"
screen batch-end
echo "1 passed, 0 failed"
