#!/usr/bin/env bash
# The include-direction check: the source tree passes it, and on a small tree with every kind
# of offence it names exactly the offending lines (and the allowed ones not).
set -u
top=$1
fail=0

if ! out=$("$top/scripts/checklayers" "$top"); then
  echo "the source tree breaks the layering:"
  echo "$out"
  fail=1
fi

expected='upward include: kitbase/gen/wrong.cpp:3:#include "kitbase/gui/ldebugliveviewwindow.h"
upward include: kitbase/gen/wrong.cpp:4:#include "../snd/lsoundcache.h"
upward include: kitbase/gen/wrong.cpp:5:  #  include <kitbase/mac/lprogressdialog.h>
upward include: kitbase/gen/wrong.cpp:7:#include "platform/appkit/alert.h"
upward include: kitbase/include/kitbase/unix/wrong.h:2:#include "kitbase/mac/lstatuswindow.h"
platform answer outside platform/: driver/leak.cpp:4:static int id = CLOCK_MONOTONIC;
platform answer outside platform/: kelvaro/leak.cpp:2:#include <QWidget>
platform answer outside platform/: kelvaro/leak.cpp:3:#include <pulse/simple.h>
platform answer outside platform/: kelvaro/leak.cpp:4:static const char* kStat = "/proc/self/stat";
platform answer outside platform/: kelvaro/leak.cpp:5:static const char* kData = "XDG_DATA_HOME";
platform answer outside platform/: kelvaro/leak.cpp:6:static int id = CLOCK_MONOTONIC;
driver includes Kelvaro: driver/leak.cpp:2:#include "kitbase/gen/lthread.h"'
out=$("$top/scripts/checklayers" "$top/tests/data/layers")
rc=$?
if [ "$rc" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "the check missed or invented offences (exit $rc):"
  diff <(echo "$expected") <(echo "$out")
  fail=1
fi
exit "$fail"
