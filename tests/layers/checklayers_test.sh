#!/usr/bin/env bash
# The include-direction check: the source tree passes it; on a small tree with every kind of
# offence it names exactly the offending lines (and the allowed ones not); a table it cannot read
# stops it. Its views of a table (the map, one file's layer, a folder's layers) say what the table
# says, and README's class-library section is the view of kitbase as it stands.
set -u
top=$1
fail=0

if ! out=$("$top/scripts/checklayers" "$top"); then
  echo "the source tree breaks the layering:"
  echo "$out"
  fail=1
fi

expected='file in no layer: kitbase/cloud/lclient.cpp
include across layers: driver/leak.cpp:2:#include "kitbase/gen/lthread.h" (driver -> foundation)
upward include: kitbase/gen/wrong.cpp:3:#include "kitbase/gui/ldebugliveviewwindow.h" (foundation -> window)
upward include: kitbase/gen/wrong.cpp:4:#include "../snd/lsoundcache.h" (foundation -> audio)
upward include: kitbase/gen/wrong.cpp:5:  #  include <kitbase/mac/lprogressdialog.h> (foundation -> window)
upward include: kitbase/gen/wrong.cpp:7:#include "kitbase/mac/lmonitorinfo.h" (foundation -> window)
include across layers: kitbase/gen/wrong.cpp:8:#include "platform/appkit/alert.h" (foundation -> platform-gui)
include across layers: kitbase/gen/wrong.cpp:10:#include "lvadframe.h" (foundation -> protocol)
upward include: kitbase/include/kitbase/unix/wrong.h:2:#include "kitbase/mac/lstatuswindow.h" (foundation -> window)
upward include: kitbase/mac/lsoundthing.cpp:2:#include "kitbase/mac/lcocoawindow.h" (audio -> window)
upward include: platform/corefoundation/runloop.cpp:4:#include "platform/appkit/application.h" (platform-core -> platform-gui)
platform answer outside platform/: driver/leak.cpp:4:static int id = CLOCK_MONOTONIC;
platform answer outside platform/: kelvaro/leak.cpp:2:#include <QWidget>
platform answer outside platform/: kelvaro/leak.cpp:3:#include <pulse/simple.h>
platform answer outside platform/: kelvaro/leak.cpp:4:static const char* kStat = "/proc/self/stat";
platform answer outside platform/: kelvaro/leak.cpp:5:static const char* kData = "XDG_DATA_HOME";
platform answer outside platform/: kelvaro/leak.cpp:6:static int id = CLOCK_MONOTONIC;'
out=$("$top/scripts/checklayers" "$top/tests/data/layers" "$top/layers.txt")
rc=$?
if [ "$rc" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "the check missed or invented offences (exit $rc):"
  diff <(echo "$expected") <(echo "$out")
  fail=1
fi

# A table that names a layer before declaring it is refused, with its line.
table=$(mktemp)
trap 'rm -f "$table"' EXIT
printf 'layer low:\nlayer high: low middle\n' >"$table"
out=$("$top/scripts/checklayers" "$top/tests/data/layers" "$table" 2>&1)
rc=$?
if [ "$rc" -ne 2 ] || [[ "$out" != *":2: layer high uses middle, which is not declared before it"* ]]; then
  echo "a table with an undeclared layer was not refused (exit $rc): $out"
  fail=1
fi
# The views, on the small tree with a table of three layers.
printf '%s\n' 'layer low:' 'layer middle: low' 'layer high: middle' \
  'kitbase/gen/lstaticobjects.cpp high' 'kitbase/gen/* low' 'kitbase/unix/* low' 'kitbase/mac/lsound* middle' \
  'kitbase/mac/* high' 'driver/* middle' 'platform/* low' 'kelvaro/* high' >"$table"
view() { # expected output, expected exit status, arguments...
  local expected=$1 status=$2 out rc
  shift 2
  out=$("$top/scripts/checklayers" "$@" "$top/tests/data/layers" "$table" 2>&1)
  rc=$?
  if [ "$rc" -ne "$status" ] || [ "$out" != "$expected" ]; then
    echo "checklayers $* (exit $rc, not $status):"
    diff <(echo "$expected") <(echo "$out")
    fail=1
  fi
}
view 'low: 3 files; uses nothing
  kitbase/gen                                  1
  kitbase/unix                                 1
  platform/corefoundation                      1
middle: 4 files; uses low
  driver                                       1
  driver/protocol                              1
  kitbase/mac                                  2
high: 3 files; uses middle
  kelvaro                                      1
  kitbase/gen                                  1
  kitbase/mac                                  1
(in no layer): 1 file
  kitbase/cloud                                1' 0 --map
# A public header stands for its folder's sources; a file to be made has the layer its name gives.
view 'kitbase/include/kitbase/unix/wrong.h: low (kitbase/unix/*)
  may use: no other layer' 0 --which kitbase/include/kitbase/unix/wrong.h
view 'kitbase/gen/lstaticobjects.cpp: high (kitbase/gen/lstaticobjects.cpp)
  may use: middle low' 0 --which kitbase/gen/lstaticobjects.cpp
view 'kitbase/cloud/lclient.cpp: in no layer' 1 --which kitbase/cloud/lclient.cpp
view 'checklayers: kitbase/mac/lnothing.cpp is not in the tree at '"$top/tests/data/layers" 2 \
  --which kitbase/mac/lnothing.cpp
view 'Layers (each may use those it names, and what they use in turn):

- `low`: nothing
- `middle`: low
- `high`: middle

Folders, each with the layer of its files and the files the table puts in other layers:

- `kitbase/cloud` — in no layer: `lclient.cpp`
- `kitbase/gen` — `low`; in `high`: `lstaticobjects.cpp`
- `kitbase/mac` — `high`; in `middle`: `lsound*`
- `kitbase/unix` — `low`' 0 --folders kitbase

# README's class-library section is what the view of kitbase says now.
readme=$(awk '/^<!-- checklayers --folders kitbase: begin -->$/ { inside = 1; next }
  /^<!-- checklayers --folders kitbase: end -->$/ { inside = 0 } inside' "$top/README.md")
if [ "$readme" != "$("$top/scripts/checklayers" --folders kitbase "$top")" ]; then
  echo "README's class-library section is out of step with layers.txt (scripts/checklayers --folders kitbase):"
  diff <(echo "$readme") <("$top/scripts/checklayers" --folders kitbase "$top")
  fail=1
fi
exit "$fail"
