#pragma once
// Scripts whose handlers the program calls by name with text parameters, the way the mail route
// drives the desktop's mail program. A script is a program file (an executable script in the
// application's resources) or a script text; calling a handler runs it with the handler's name
// in lower case and then each parameter as separate arguments, never through a shell's reading
// of them. Exit status 0 is success; what the script writes on its standard error is the error,
// on its standard output the result. Main thread.

#include <string>
#include <vector>

class LCocoaAppleScript {
public:
    // The script is the text, run by /bin/sh with the handler and parameters as its arguments
    // ($1, $2, ...). False for a null text.
    bool initWithSource(const char* source);
    // The script is the program at the path; false (nothing loaded) when the path names no
    // executable file.
    bool initWithContentsOfURL(const char* path);
    // Calls the handler with the parameters; true when it ran without error. A failure traces
    // "executeAppleEvent FAILED, error =" and the error's description, which errorText keeps.
    bool run(const char* handler, const std::vector<std::string>& parameters);
    // Calls the handler without parameters; true with its result (what it wrote on its standard
    // output), false on failure (not traced).
    bool runWithEventDescriptorReturn(const char* handler, std::string& result);

    // The description of the last failure: the exit status and the script's error text.
    const std::string& ErrorText() const { return errorText; }

private:
    bool Execute(const char* handler, const std::vector<std::string>& parameters, std::string& result, bool trace);

    std::string program;
    std::string source;
    bool fromSource = false;
    std::string errorText;
};
