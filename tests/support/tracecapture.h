#pragma once
// Captures what the trace writes to standard error while the object lives.

#include <string>
#include <vector>

// The error lines ("**" after the time) of a trace's text, as a program wrote it.
std::vector<std::string> TraceErrorLines(const std::string& trace);

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Everything written so far.
    std::string Text();
    // The lines written so far, without their CR LF.
    std::vector<std::string> Lines();
    // How many lines contain the text.
    int Count(const std::string& text);
    bool Contains(const std::string& text) { return Count(text) > 0; }
    // Lines that are error lines ("**" after the time).
    std::vector<std::string> ErrorLines();

private:
    int savedFd = -1;
    std::string path;
};
