#!/bin/sh
# Checks the sample ring's memory ordering where it matters, on arm64: the
# ring's writer and reader share the mapping without a lock, so the order of
# their header accesses is all that keeps the reader from pairing a new total
# with an old write index (it would then return a delivered sample again and
# miss the newest). x86-64 never reorders stores with stores or loads with
# loads, so only the arm64 code shows whether the barriers are there.
#
#   tools/check-ring-fences.sh [ring.cc]    default: motion/shm/ring.cc
#
# Compiles the file with clang for aarch64 (-O2 -S; nothing is run) and
# checks, in the assembly:
#   WriteSample: a dmb between the store of the write index (the last 32-bit
#                store before the total) and the store of the total (the
#                64-bit store at offset 4);
#   ReadNew:     a dmb between the load of the total (the 64-bit load at
#                offset 4) and the load of the write index (the first 32-bit
#                load at offset 0 after it).
# Needs clang and the aarch64 C and C++ headers (tools/setup-debian.sh test).
set -eu
cd "$(dirname "$0")/.."

src=${1:-motion/shm/ring.cc}
command -v clang >/dev/null ||
  { echo "check-ring-fences: needs clang (tools/setup-debian.sh test)" >&2; exit 1; }

work=$(mktemp -d /tmp/quimble-fences.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

# -x c++ so that a copy of the source under another name compiles the same.
if ! clang --target=aarch64-linux-gnu -x c++ -std=c++20 -O2 -S -I. -o "$work/ring.s" "$src"; then
  echo "check-ring-fences: $src does not compile for aarch64 (are the arm64 cross headers" \
    "installed? tools/setup-debian.sh test)" >&2
  exit 1
fi

# check <mangled name> <what>: prints the verdict, fails when the barrier is
# missing or the accesses cannot be found.
check() {
  awk -v fn="$1" -v what="$2" '
    $0 ~ "^" fn ":" { inside = 1; next }
    inside && /^\.Lfunc_end/ { inside = 0 }
    !inside || $1 ~ /^\/\// { next }
    { n++; op[n] = $1; rest = $0; sub(/^[ \t]*[^ \t]+[ \t]*/, "", rest); arg[n] = rest }
    END {
      if (n == 0) { print what ": function " fn " not found"; exit 1 }
      total = 0; index_ = 0
      if (what == "WriteSample") {
        for (i = 1; i <= n; i++)
          if (op[i] ~ /^stu?r$/ && arg[i] ~ /^x[0-9]+, \[x[0-9]+, #4\]/) { total = i; break }
        for (i = total - 1; i >= 1 && total; i--)
          if (op[i] ~ /^stu?r$/ && arg[i] ~ /^w[0-9]+, \[/) { index_ = i; break }
        first = index_; second = total
        names = "write index store and total store"
      } else {
        for (i = 1; i <= n; i++)
          if (op[i] ~ /^ldu?r$/ && arg[i] ~ /^x[0-9]+, \[x[0-9]+, #4\]/) { total = i; break }
        for (i = total + 1; i <= n && total; i++)
          if (op[i] ~ /^ldu?r$/ && arg[i] ~ /^w[0-9]+, \[x[0-9]+\]/) { index_ = i; break }
        first = total; second = index_
        names = "total load and write index load"
      }
      if (!total || !index_) { print what ": cannot find the " names; exit 1 }
      for (i = first + 1; i < second; i++)
        if (op[i] == "dmb") { print what ": " op[i] " " arg[i] " between the " names; exit 0 }
      print what ": no dmb between the " names ":"
      for (i = first; i <= second; i++) print "    " op[i] "\t" arg[i]
      exit 1
    }' "$work/ring.s"
}

status=0
check _ZN6motion3shm10RingBuffer11WriteSampleEiii WriteSample || status=1
check _ZNK6motion3shm10RingBuffer7ReadNewEmd ReadNew || status=1
if [ "$status" -ne 0 ]; then
  echo "check-ring-fences: $src lacks a barrier on arm64" >&2
  exit 1
fi
echo "check-ring-fences: $src orders the ring header on arm64"
