#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   1. the normal build and all its tests;
#   2. a build with AddressSanitizer and UndefinedBehaviorSanitizer, and its tests;
#   3. the libFuzzer targets (clang), each run briefly;
#   4. the PowerPC cross build of the engine, its tests run under qemu-user.
# First, no folder may include from a floor above its own (HACKING.md, "Where things live"), and
# every source must be laid out as clang-format 14 lays it out (.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-floors.sh
scripts/install-deps.sh
scripts/check-format.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --timeout 900

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize -j "$jobs" --timeout 1800 -LE nosan

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz -j "$jobs" --timeout 600 -L fuzz --no-tests=ignore

cmake -S . -B build/ppc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake >/dev/null
cmake --build build/ppc -j "$jobs"
ctest --test-dir build/ppc -j "$jobs" --timeout 900
