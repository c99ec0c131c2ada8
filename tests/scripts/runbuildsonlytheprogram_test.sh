#!/usr/bin/env bash
# scripts/run builds one target, and that target, by the build's own list of commands, builds the
# program, its driver, its loader and its resources and nothing of the tests or benchmarks.
# Usage: runbuildsonlytheprogram_test.sh <source folder> <build folder>
set -euo pipefail
src=$1
build=$2
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
grep -q -- '"$top/scripts/build" --target kelvaro_program$' "$src/scripts/run" ||
  fail "scripts/run does not build kelvaro_program alone"
commands=$(ninja -C "$build" -t commands kelvaro_program)
if grep -E 'tests/CMakeFiles|-o tests/|bench/CMakeFiles|-o bench/|gtest|gmock|benchmark' <<<"$commands"; then
  fail "building kelvaro_program builds test or benchmark code (lines above)"
fi
for wanted in "-o kelvaro/kelvaro " "KelvaroVirtualAudioDevice.kext/KelvaroVirtualAudioDevice " \
  "-o kelvaro/resources/loaddriver " "copy_directory $src/resources"; do
  grep -qF -- "$wanted" <<<"$commands" || fail "building kelvaro_program does not run: $wanted"
done
echo "kelvaro_program: $(wc -l <<<"$commands") commands, none of the tests"
