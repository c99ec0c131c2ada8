#!/usr/bin/env bash
# The include-direction check: the source tree passes it; on a small tree with every kind of
# offence it names exactly the offending lines (and the allowed ones not); a table it cannot read
# stops it.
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
exit "$fail"
