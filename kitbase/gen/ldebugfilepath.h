#pragma once
// The buffers behind szDebugFilePath, shared by the trace file and the self-test run that moves
// the trace elsewhere.

// A new buffer of LSTR characters (new[]) for szDebugFilePath. Every such buffer is kept for the
// rest of the process, also once another path replaces it: a thread may be appending a line
// through the old path at that moment.
char* LDebugNewFilePathBuffer();
