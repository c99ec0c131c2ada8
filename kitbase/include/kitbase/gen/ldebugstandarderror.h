#pragma once
// The trace's copy on standard error before a program's command line is known. A program whose
// command line may ask for an answer of its own alone (its options, the refusal of an unknown one)
// holds that copy from before the trace starts (a static object of the priority
// LSTATICOBJECT_STANDARDERROR): the lines go to the trace file as ever and wait, up to 64 KB of
// them, for the release. Release with write true puts them on standard error and lets the later
// lines follow as ever; with write false they are dropped, and so is every later line's copy
// there (the trace file keeps them all).

void LDebugHoldStandardError();
void LDebugReleaseStandardError(bool write);
