#!/usr/bin/env bash
# What velumor.exe's C++ library does when it cannot go on (memory it cannot have, a string
# or vector beyond its size, an index out of range), in a probe built the same way: the
# process ends at once through abort() (exit code 3), never carries on after the failed call.
source "$(dirname "$0")/lib.sh"
wine_session
cd "$T/work" || die "cd"
cp "$LIBRARY_FAILURE_PROBE" probe.exe

for row in "none|0|survived none" "new|3|start new" "string-length|3|start string-length" \
           "string-range|3|start string-range" "vector-length|3|start vector-length"; do
  IFS='|' read -r name code last <<<"$row"
  wine_run "$T/work/probe.exe" "$name"
  check "$name: exit code" "$RC" "$code"
  check "$name: last line" "$(tail -n 1 "$T/out")" "$last"
done
finish
