#pragma once
// Held trace lines. An information line that many calls in a row write (a list filled cell by
// cell) may be held and written with the others in one write to the trace file and one to
// standard error, instead of two writes each. A held line is finished when it is held (its time,
// thread column, method name and message) and reads exactly as the line written at once would.
//
// Every line written the ordinary way, on any thread, writes the held lines first, so the trace
// keeps the order of the calls. The held lines are also written when their room is full, when
// LDebugWriteHeldLines is called, at the trace's end and when the process exits; a forked child
// starts with none. The holder writes them once its run of lines is over.
//
// Not for real-time threads: a line held there goes through their queue like any other.

#include <cstddef>

// The line LDebug::LogPrettyFunctionF(prettyFunction, false, "%s", message) writes, held. An
// information line: dropped in a quiet scope of the trace, as that one is.
void LDebugHoldPrettyFunctionLine(const char* prettyFunction, const char* message);
// Writes the held lines now (nothing when none are held).
void LDebugWriteHeldLines();

// The trace file's append of count finished lines at once (length bytes, one write), as
// LDebugAppendToTraceFile appends one; lines that could not be written are counted as lost.
void LDebugAppendLinesToTraceFile(const char* lines, size_t length, unsigned count);
