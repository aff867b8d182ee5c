#!/bin/sh
# Fails when any C++ file of the repository differs from what clang-format
# makes of it with the repository's .clang-format, and names the lines.
#
#   tools/check-format.sh            check
#   clang-format -i <file>...        fix
set -eu
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null ||
  { echo "check-format: needs clang-format (tools/setup-debian.sh test)" >&2; exit 1; }

# Every tracked or new (not ignored) C++ source and header.
files=$(git ls-files --cached --others --exclude-standard -- '*.cc' '*.h' '*.c' '*.cpp' '*.mm' |
  while read -r f; do [ -f "$f" ] && echo "$f"; done)
[ -n "$files" ] || { echo "check-format: no C++ files found" >&2; exit 1; }

count=$(echo "$files" | wc -l)
# shellcheck disable=SC2086
if echo "$files" | xargs clang-format --dry-run -Werror; then
  echo "check-format: $count files clean"
else
  echo "check-format: the files above drift from .clang-format; run clang-format -i on them" >&2
  exit 1
fi
