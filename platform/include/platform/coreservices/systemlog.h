#pragma once
// Where the system's log can be followed: an argument vector (program first) of a command that
// prints new log lines as they come.

#include <string>
#include <vector>

namespace cs {

// The journal's lines of the identifier ("journalctl --follow") where the machine keeps a
// journal, otherwise the classic system log file ("tail -f /var/log/system.log").
std::vector<std::string> SystemLogFollowCommand(const std::string& identifier);

} // namespace cs
