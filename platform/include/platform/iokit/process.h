#pragma once
// What the system knows of the running process.

#include <string>
#include <vector>

namespace iokit {

// The arguments the process was started with, the program first. False when unknown.
bool ProcessArguments(std::vector<std::string>& arguments);

// The process's file-creation mask, read without changing it where the system allows (else
// read by setting and restoring it).
unsigned ProcessCreationMask();

// The length of the kernel's short process names (longer names are cut to it).
constexpr size_t kProcessShortNameLength = 15;
// The short names of every process of the machine. False when the process table cannot be read.
bool ProcessListShortNames(std::vector<std::string>& names);

// A running process: its id and the path of the program it runs (empty when it cannot be read,
// as for other users' processes).
struct RunningProcess {
    int pid = 0;
    std::string path;
};
// Every process of the machine, in the order the system lists them. False when the process
// table cannot be read.
bool RunningProcesses(std::vector<RunningProcess>& processes);
// The short name of a process; false when it does not run (any more).
bool ProcessShortName(int pid, std::string& name);
// The first process that runs the program at path (an absolute path without links): its
// executable is that file or, for a script, an interpreter the kernel started with that path as
// its first argument. 0 when none runs it (or the process table cannot be read).
int FindProcessRunningProgram(const std::string& path);
// Whether another process of the machine still uses something inside folder (an absolute path
// without links): it names a path in it among its arguments (a forked child keeps its parent's),
// works in it, or holds a file in it open. Processes of other users whose details cannot be read
// do not count. False when the process table cannot be read.
bool AnyProcessUsesFolder(const std::string& folder);
// A descriptor that becomes readable once the process has ended (-1 when the process does not
// run or the system cannot watch it); the caller closes it.
int OpenProcessEndDescriptor(int pid);

} // namespace iokit
