#!/usr/bin/env bash
# Runs a test command on a loaded machine: CPU burners beside it on every core, twice as many busy
# processes as cores, as on a busy build machine. The burners end with the command, whatever
# happens to it (each also stops by itself once this script is gone).
#
#   scripts/test-under-load.sh                      the whole CI (scripts/test.sh)
#   scripts/test-under-load.sh ctest --test-dir build/release -j 8
#
# The command's exit status is the script's; it prints how long the command took.
set -euo pipefail
cd "$(dirname "$0")/.."

burners=$((2 * $(nproc)))
pids=()
stop_burners() {
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_burners EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

me=$$
for _ in $(seq "$burners"); do
  # Busy until this script ends; a burner whose script has gone ends too.
  (while kill -0 "$me" 2>/dev/null; do :; done) &
  pids+=($!)
done
echo "test-under-load: $burners burners on $(nproc) cores" >&2

[ $# -gt 0 ] || set -- scripts/test.sh
start=$SECONDS
status=0
"$@" || status=$?
echo "test-under-load: \"$*\" took $((SECONDS - start)) s and ended with status $status" >&2
exit "$status"
