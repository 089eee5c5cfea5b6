#!/usr/bin/env bash
# Window bounds saved and reopened, end to end under a private X server, without a window manager or
# under openbox (E2E_WM=openbox), driven with real X events (sent by the watcher through XTEST). A
# model whose equations, notes, parameters, datasets and sliders windows and two graph windows are
# open at rectangles of their own is opened; the equation help window is opened and closed; the
# model is saved under a new name and the program quit. Three times over, every window comes back
# exactly where and as large as it was: on the screen, frame included, and in the saved file and the
# preferences. Pictures of the whole screen go to the output folder.
#
#   geometry_e2e.sh <tolvane> <share folder> <output folder> <window_rects>
set -euo pipefail
tolvane=$1 share=$2 out=$3 window_rects=$4
keep="*.tvm *.txt log"
. "$(dirname "$0")/../../support/x_session.sh"

# The rectangle of window $2 in the list of rectangles $1 (window_rects' lines).
rect_of() { awk -v w="$2" '$1 == w {print $2, $3, $4, $5}' "$1"; }
# Reads the list of rectangles $1 into `wanted` (each window's rectangle by its name) and
# `wanted_graphs` (those of the graph windows).
declare -A wanted
read_wanted() {
  local name rect
  wanted=() wanted_graphs=()
  while read -r name rect; do
    if [[ "$name" == graph* ]]; then wanted_graphs+=("$rect"); else wanted[$name]=$rect; fi
  done <"$1"
}
# True when every window of model $1 takes on the screen the rectangle wanted for it, the graph
# windows those wanted for them in any order.
windows_at() {
  local name id i left=("${wanted_graphs[@]}")
  for name in equations notes parameters datasets sliders; do
    x_query find 0 1 "^$1 - ${name^}\$" && x_frame "${x_answer%%$'\n'*}" &&
      [ "$x_answer" = "${wanted[$name]}" ] || return 1
  done
  if x_query find 0 1 "^$1 - .* vs\\. TIME\$"; then
    for id in $x_answer; do
      x_frame "$id" || return 1
      for i in "${!left[@]}"; do
        if [ "${left[i]}" = "$x_answer" ]; then
          unset 'left[i]'
          continue 2
        fi
      done
      return 1
    done
  fi
  [ ${#left[@]} -eq 0 ]
}
# True when window $1 takes exactly the rectangle "$2" (left top right bottom) on the screen.
framed_at() { x_frame "$1" && [ "$x_answer" = "$2" ]; }
# True when window $1's top-left corner, frame included, is at "$2" (left top).
corner_at() { x_frame "$1" && [ "${x_answer% * *}" = "$2" ]; }
# Lists what the screen shows of the windows of model $1, for a failure's message.
screen_rects() {
  local id
  for id in $(shown_windows "^$1 - "); do
    echo "  $(title "$id"): $(frame_rect "$id")"
  done
}

"$window_rects" make "$work/G0.tvm"
"$window_rects" show "$work/G0.tvm" >"$work/asked.txt"
help=""
for i in 0 1 2 3; do
  model="G$i.tvm" next="G$((i + 1)).tvm"
  start "$work/$model"
  for name in Equations Notes Parameters Datasets Sliders; do window "$model - $name" >/dev/null; done
  # The first time the windows come up at the rectangles asked for (the sliders at the size their
  # panels need), later where they were when saved.
  if [ "$i" = 0 ]; then
    window -v s "$model - Sliders"
    corner=$(rect_of "$work/asked.txt" sliders | cut -d' ' -f1,2)
    wait_for 30 corner_at "$s" "$corner" || fail "the sliders are at $(frame_rect "$s"), not at $corner"
    want="$work/want.txt"
    awk -v r="$(frame_rect "$s")" '$1 == "sliders" {$0 = "sliders " r} {print}' "$work/asked.txt" >"$want"
  else
    want="$work/saved1.txt"
  fi
  read_wanted "$want"
  wait_for 30 windows_at "$model" ||
    fail "session $i: the windows are not where they were:$(printf '\n%s' "$(screen_rects "$model")")"

  # The equation help window, by its key, takes the keyboard; it comes back where it was closed.
  keys "$(window "$model - Equations")" ctrl+shift+h
  window -v h "Equation Help"
  focused "$h"
  if [ -z "$help" ]; then
    help=$(frame_rect "$h")
  else
    wait_for 30 framed_at "$h" "$help" || fail "session $i: the help window is at $(frame_rect "$h"), not $help"
  fi
  screen "session$i"
  key ctrl+w
  gone "Equation Help"

  # File > Save As by its key, the new name typed into the file chooser; then Quit.
  keys "$(window "$model - Equations")" ctrl+shift+s
  choose_file "$work/$next" "Save Model As"
  wait_file "$work/$next"
  window "$next - Equations" >/dev/null
  quit

  # The file keeps every window's rectangle, the preferences the help window's.
  "$window_rects" show "$work/$next" "$XDG_CONFIG_HOME" >"$work/saved$((i + 1)).txt"
  grep -v '^help ' "$work/saved$((i + 1)).txt" | diff - "$want" >&2 ||
    fail "session $i: $next keeps other rectangles than the windows had"
  [ "$(rect_of "$work/saved$((i + 1)).txt" help)" = "$help" ] ||
    fail "session $i: the preferences keep the help window at $(rect_of "$work/saved$((i + 1)).txt" help), not $help"
  grep -v '^help ' "$work/saved$((i + 1)).txt" >"$work/saved$((i + 1)).tmp"
  mv "$work/saved$((i + 1)).tmp" "$work/saved$((i + 1)).txt"
done
echo "1 passed, 0 failed"
