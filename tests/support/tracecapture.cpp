/*
 * Points descriptor 2 at a scratch file, reads that file back for each query, and restores the
 * real standard error and deletes the file on destruction.
 */
#include "support/tracecapture.h"

#include "kitbase/gen/ldebugheld.h"

#include "support/scratchfiles.h"
#include "support/textlines.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

TraceCapture::TraceCapture()
{
    std::string pattern = ScratchPath("tracecapture.XXXXXX");
    // mkstemp writes the chosen name into its argument, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    path = name.data();
    // Output buffered earlier must reach the old standard error, not the file.
    fflush(stderr);
    // Close-on-exec: a child started meanwhile must not keep the real standard error open.
    savedFd = fcntl(2, F_DUPFD_CLOEXEC, 0);
    dup2(fd, 2);
    close(fd);
}

TraceCapture::~TraceCapture()
{
    // Held lines go out while descriptor 2 is still the file, so they do not spill onto the real
    // standard error.
    LDebugWriteHeldLines();
    fflush(stderr);
    dup2(savedFd, 2);
    close(savedFd);
    unlink(path.c_str());
}

std::string TraceCapture::Text()
{
    // Lines held to be written together count as written.
    LDebugWriteHeldLines();
    fflush(stderr);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TraceCapture::Lines()
{
    return SplitLines(Text());
}

int TraceCapture::Count(const std::string& text)
{
    int n = 0;
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos)
            n++;
    return n;
}

std::vector<std::string> TraceErrorLines(const std::string& trace)
{
    std::vector<std::string> errors;
    // The time takes columns 0 to 11, so the mark stands at 12; a line with nothing after its
    // first 14 characters is not counted.
    for (const std::string& line : SplitLines(trace))
        if (line.size() > 14 && line.compare(12, 2, "**") == 0)
            errors.push_back(line);
    return errors;
}

std::vector<std::string> TraceCapture::ErrorLines()
{
    return TraceErrorLines(Text());
}
