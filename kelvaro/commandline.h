#pragma once
// The program's command line, looked at before anything starts: "--help" (or "-h") prints the
// options and ends the program, an option the program does not know is refused. The options
// themselves are handled later, by the self tests, the worker modes and the window.

#include <cstdio>

// What main does next: go on starting, or end with the status.
constexpr int kCommandLineGoOn = -1;

// Looks at the arguments (argv[0] is the program); writes the help to out, and a refusal (one line
// naming the option, then the help) to err; null streams are not written. Gives kCommandLineGoOn,
// 0 for the help, 2 for an unknown option.
int CommandLineCheck(int argc, const char* const* argv, FILE* out, FILE* err);
