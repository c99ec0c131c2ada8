#pragma once
// What a player and the recordings browser do with a source a reader opened on a fuzzer's bytes:
// its length asked, reads of any length and seeks before, into and past its end.

#include "fuzzinput.h"
#include "kitbase/snd/lsoundsource.h"

// Nothing when the source is an error source; aborts when an open source has no channel or no
// rate (whatever a reader took for the format, a source has both).
void FuzzExerciseSource(LSoundSource& source, FuzzChoices& choices);
