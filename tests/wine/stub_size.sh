#!/usr/bin/env bash
# stub_size.sh EXE LIMIT: velumor.exe, which every patch carries, is at most LIMIT bytes.
source "$(dirname "$0")/lib.sh"
exe=$1
limit=$2
size=$(stat -c %s "$exe") || die "no $exe"
echo "$exe: $size bytes, limit $limit"
check "within the limit" "$([ "$size" -le "$limit" ] && echo yes || echo "no: $size > $limit")" yes
finish
