#!/usr/bin/env bash
# Builds every tree and runs every test through CTest: the native unit tests under
# AddressSanitizer and UBSan, the Wine tests of the Windows build, and a short fuzzing run.
# Runs them all and fails at the end if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

failed=()
run_preset() {
  local preset=$1
  echo "=== $preset ==="
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" &&
     ctest --preset "$preset"; then
    return 0
  fi
  failed+=("$preset")
}

run_preset native-asan
run_preset win32     # its fixtures are built by the native-asan maker
run_preset fuzz

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test trees passed"
