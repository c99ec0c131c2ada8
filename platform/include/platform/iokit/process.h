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

} // namespace iokit
