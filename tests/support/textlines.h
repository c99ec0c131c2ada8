#pragma once
// Text cut into lines, as the trace, the logs and the reports write them (CR LF).

#include <string>
#include <vector>

// The lines of text without their ends. A line ends with "\n" (a "\r" before it is dropped) or,
// when crlfOnly, only with "\r\n" (a lone "\n" then stays inside its line, as the one asctime
// puts in the trace's header does). A last line without an end counts too.
std::vector<std::string> SplitLines(const std::string& text, bool crlfOnly = false);
