#!/usr/bin/env bash
# Fails when a C++ or Java source file differs from what clang-format 14 makes of it, and names the
# files. `scripts/check-format.sh --fix` reformats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
command -v "$format" >/dev/null || { echo "check-format: $format is not installed" >&2; exit 1; }

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.inc' '*.java')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$format" -i
  exit 0
fi

bad=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$format" --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "check-format: these files differ from clang-format's layout (scripts/check-format.sh --fix):" >&2
  echo "$bad" >&2
  exit 1
fi
