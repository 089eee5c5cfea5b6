#!/usr/bin/env bash
# Installs what is needed, builds Tolvane and runs it on an example model.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/bench/tolvane_bench --model examples/Examples/lotka-volterra.txt "$@"
