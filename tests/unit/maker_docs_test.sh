#!/usr/bin/env bash
# The synopses of velumor-make in docs/velumor-make.md (its first code block) and in README.md
# (the code block under "## velumor-make") name every option that velumor-make --help lists.
set -euo pipefail
make=${VELUMOR_MAKE:?}
root=$(cd "$(dirname "$0")/../.." && pwd)
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
"$make" --help > "$t/usage"
# Options as the usage text writes them: --name, or -o and -h, standing alone ("--option=value"
# tells how values are given and is none).
grep -oE '(^|[][ |(])(--[a-z0-9][a-z0-9-]*|-[a-z])\b' "$t/usage" | sed -E 's/^[][ |(]//' |
  grep -vx -- --option | sort -u > "$t/options"
[ "$(wc -l < "$t/options")" -gt 10 ] || { echo "FAIL: too few options read from --help: $(cat "$t/options")"; exit 1; }
awk '/^```/ { n++; next } n == 1' "$root/docs/velumor-make.md" > "$t/docs"
awk '/^## velumor-make/ { on = 1 } on && /^```/ { n++; next } on && n == 1' "$root/README.md" > "$t/readme"
missing=0
while read -r option; do
  for synopsis in docs readme; do
    if ! grep -qE -- "(^|[][ |(])$option([] |=)]|$)" "$t/$synopsis"; then
      echo "FAIL: $option (in --help) is not in the synopsis of $synopsis"
      missing=1
    fi
  done
done < "$t/options"
[ "$missing" = 0 ]
echo "velumor-make synopses: every option of --help is there"
