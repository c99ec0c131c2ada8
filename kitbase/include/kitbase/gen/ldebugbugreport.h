#pragma once
// Diagnostics beside the trace: the machine description and the latest-fault description that
// the bug-report command puts into the bug-report page's address, and the system-log relay that
// copies every system-log line about the program into the trace.

#include <string>
#include <vector>

#include "kitbase/gen/lprintf.h"

// "&memphys=%lu&cpu=%s (%d CPUs)&disp=GPU0:...GPU1:..." as printf writes it.
void LDebugGetMachineDataForBugReport(LFixedLengthStringWriterTemplate<char>& writer);
// The same, URI-encoded, into out (2,085 bytes: at most 2,084 characters and the terminator).
void LDebugGetMachineDataForBugReport(char* out);
constexpr size_t LDEBUG_BUGREPORT_DATA_SIZE = 2085;
// The fault record of the settings ("RDF": "Time", "ID", "Thread") as one query-parameter value
// (out holds LSTR bytes); empty when there is no fault.
void LRDFaultGetLatest(char* out);
// True when the text starts with a time HH:MM:SS.m (one or more fraction digits).
bool LDebugStringMatchTimeHHCMMCSSDMMM(const char* text);

// The relay: a thread that follows the system log and copies into the trace every line that
// mentions the program, except the program's own trace lines. Main thread only; started once.
void LDebugPipeConsoleStart();
void LDebugPipeConsoleStop();
// The command that follows the system log (an argument vector, program first). Empty: the
// platform's own source (the journal for the program's identifier where there is one, else
// the syslog file). Tests put a scripted source here.
extern std::vector<std::string> gLDebugPipeConsoleSource;
// The relay's child while it runs (its process group has the same number); -1 otherwise.
int LDebugPipeConsoleChildPid();
