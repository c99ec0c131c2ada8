#!/usr/bin/env bash
# A planted upward include and a planted upward call both fail: on a two-layer tree built by the
# layer table's rules (tests/data/layerlinks), the include check names the low layer's include
# of the high one, and the build, which links the program, fails at the low layer's own link.
# Usage: layerlinks_test.sh <source folder> <C++ compiler> [compiler launcher]
set -u
top=$1
compiler=$2
launcher=${3:-}
fixture=$top/tests/data/layerlinks
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$top/scripts/checklayers" "$fixture" "$fixture/layers.txt")
rc=$?
expected='upward include: low/upwardcall.cpp:2:#include "high/high.h" (low -> high)'
if [ "$rc" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "the include check did not name the planted include alone (exit $rc):"
  echo "$out"
  fail=1
fi

configure() { # plant: ON or OFF
  cmake -S "$fixture" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$compiler" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"} \
    -DKELVARO_LAYERS_MODULE="$top/cmake/layers.cmake" -DPLANT_UPWARD_CALL="$1" >"$work/configure.log" 2>&1 ||
    { echo "configuring the fixture failed:"; cat "$work/configure.log"; exit 1; }
}

# Without the planted call everything links.
configure OFF
if ! cmake --build "$work/build" >"$work/build.log" 2>&1; then
  echo "the fixture does not build without the planted call:"
  cat "$work/build.log"
  fail=1
fi

# With it the program still links (it has every layer), the low layer's link check does not.
configure ON
if ! cmake --build "$work/build" --target program >"$work/program.log" 2>&1; then
  echo "the program of the fixture does not link with the planted call:"
  cat "$work/program.log"
  fail=1
fi
if cmake --build "$work/build" >"$work/build.log" 2>&1; then
  echo "the build passed with the low layer calling the high one"
  fail=1
elif ! grep -q "linkcheck_low" "$work/build.log" || ! grep -q "undefined reference to .HighAnswer()" "$work/build.log"; then
  echo "the build failed, but not at the low layer's link check on the planted call:"
  cat "$work/build.log"
  fail=1
fi
exit "$fail"
